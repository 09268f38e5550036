; OWNMARK.COM, a resident helper of the DOSBox tests: it stays in memory
; with the four bytes 07 B4 EF CD at offset 03F0h of its program segment,
; where the memory scan's walk of the memory control blocks looks at each
; block's owner. Only those bytes are there; nothing else is resident.
        bits 16
        cpu 8086
        org 100h

%include "resident.inc"

        jmp     install
        times   3F0h - 100h - ($ - $$) db 0
        db      07h, 0B4h, 0EFh, 0CDh

install:
        STAY_RESIDENT
