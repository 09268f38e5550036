; A stand-in partition boot sector for booting the master boot code
; template: it reports "partition boot sector started, DL=xx, type=xx" (the
; type byte of the entry at DS:SI) and ends the emulator with status 1.
bits 16
cpu 8086
org 0x7C00
        mov al, [si + 4]
        mov bp, ax
        mov si, started
        call report_text
        mov al, dl
        call report_hex
        mov si, type
        call report_text
        mov ax, bp
        call report_hex
        mov al, 10
        out 0xE9, al
        xor al, al
        jmp end_emulator

started db "partition boot sector started, DL=", 0
type    db ", type=", 0

%include "report.inc"

        times 510 - ($ - $$) db 0
        dw 0xAA55
