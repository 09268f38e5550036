; A stand-in IO.SYS for booting the floppy boot sector template: started at
; 0070:0000, it reports "IO.SYS started, DL=xx, CH=xx" and ends the emulator
; with status 1.
bits 16
cpu 8086
org 0
        mov bp, cx
        mov si, started
        call report_text
        mov al, dl
        call report_hex
        mov si, media
        call report_text
        mov ax, bp
        mov al, ah
        call report_hex
        mov al, 10
        out 0xE9, al
        xor al, al
        jmp end_emulator

started db "IO.SYS started, DL=", 0
media   db ", CH=", 0

%include "report.inc"
