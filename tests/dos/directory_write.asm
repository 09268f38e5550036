; DIRWRITE.COM, a resident helper of the DOSBox tests. A real DOS writes a
; file's directory sector through the BIOS disk service (interrupt 13h)
; when its attributes change; DOSBox's DOS writes none. This helper does
; what such a DOS does: after every set-attributes call (4301h) it writes
; one sector through interrupt 13h (AX = 0301h, drive 00h, cylinder 0,
; sector 1) from a directory sector of its own, whose first entry is
; BYWAY.COM as DOS keeps it (bytes 14-15 are 0, or HIDDEN when assembled
; with -DHIDDEN=...). Assembled with -DWRITES=n it writes only after the
; first n calls. Whatever handler is on the
; vector sees the write and its data; the BIOS then refuses it (no diskette
; is in drive A:).
        bits 16
        cpu 8086
        org 100h

%include "resident.inc"

%ifndef HIDDEN
%define HIDDEN 0
%endif
%ifndef WRITES
%define WRITES 0                        ; 0: after every call
%endif

        jmp     install

old_dos:        dd 0
limit:          db WRITES
left:           db WRITES

sector:
        db      "BYWAY   COM"           ; name and extension
        db      20h                     ; archive
        dw      0                       ; bytes 12-13
        dw      HIDDEN                  ; bytes 14-15
        times   512 - ($ - sector) db 0

dos_hook:
        cmp     ax, 4301h
        je      .attributes
        jmp     far [cs:old_dos]
.attributes:
        pushf
        call    far [cs:old_dos]
        pushf                           ; DOS's answer, given back below
        push    ax
        push    bx
        push    cx
        push    dx
        push    es
        cmp     byte [cs:limit], 0
        je      .write
        cmp     byte [cs:left], 0
        je      .done
        dec     byte [cs:left]
.write:
        push    cs
        pop     es
        mov     bx, sector
        mov     ax, 0301h
        mov     cx, 0001h
        xor     dx, dx
        int     13h
.done:
        pop     es
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        popf
        retf    2                       ; with DOS's flags, not the caller's

install:
        HOOK_INTERRUPT 21h, old_dos, dos_hook
        STAY_RESIDENT
