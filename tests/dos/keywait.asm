; KEYWAIT.COM, a resident helper of the DOSBox tests. Installed with a
; file name ("KEYWAIT C:\SCREEN.BIN"), it watches DOS for the program run
; after it:
; - keys from a redirected standard input are handed over only at a wait:
;   a status check (0Bh) answers "no key" unless the call before it was a
;   status check too, so a poll between other work (the scan's Esc check)
;   never takes a key meant for the next screen;
; - when the program ends (4Ch), the 4,000 bytes of the colour text memory
;   and the exit code are written to the file;
; - when standard input is used up and the program keeps waiting, the same
;   is written with exit code 3 and the program is ended with it.
        bits 16
        cpu 8086
        org 100h

        jmp     install

old_dos:        dd 0
last_was_status: db 0
empty_waits:    dw 0
exit_code:      db 0
written:        db 0
file_name:      times 80 db 0

USED_UP_WAITS   equ 200

dos_hook:
        cmp     ah, 0Bh
        je      .status
        cmp     ah, 4Ch
        je      .exit
        mov     byte [cs:last_was_status], 0
        jmp     far [cs:old_dos]
.status:
        cmp     byte [cs:last_was_status], 0
        jne     .ask
        mov     byte [cs:last_was_status], 1
        mov     al, 0
        iret
.ask:
        ; Input status of standard input first (4406h): at the end of a
        ; redirected file it is 0, where the status check would still
        ; answer that a key is there.
        push    bx
        mov     ax, 4406h
        xor     bx, bx
        pushf
        call    far [cs:old_dos]
        pop     bx
        cmp     al, 0
        je      .empty
        mov     ah, 0Bh
        pushf
        call    far [cs:old_dos]
        cmp     al, 0
        jne     .key
.empty:
        inc     word [cs:empty_waits]
        cmp     word [cs:empty_waits], USED_UP_WAITS
        jae     .used_up
        iret
.key:
        mov     word [cs:empty_waits], 0
        iret
.used_up:
        mov     al, 3
        call    write_screen
        mov     ax, 4C03h
        jmp     far [cs:old_dos]
.exit:
        call    write_screen
        jmp     far [cs:old_dos]

; Writes the text memory and AL (the exit code) to the file, at the end
; of the first program only (what runs after it, as DOSBox's LOADFIX, also
; ends with 4Ch).
write_screen:
        cmp     byte [cs:written], 0
        je      .write
        ret
.write:
        mov     byte [cs:written], 1
        push    ax
        push    bx
        push    cx
        push    dx
        push    ds
        mov     [cs:exit_code], al
        push    cs
        pop     ds
        mov     dx, file_name
        xor     cx, cx
        mov     ah, 3Ch
        pushf
        call    far [cs:old_dos]
        jc      .done
        mov     bx, ax
        push    ds
        mov     ax, 0B800h
        mov     ds, ax
        xor     dx, dx
        mov     cx, 4000
        mov     ah, 40h
        pushf
        call    far [cs:old_dos]
        pop     ds
        mov     dx, exit_code
        mov     cx, 1
        mov     ah, 40h
        pushf
        call    far [cs:old_dos]
        mov     ah, 3Eh
        pushf
        call    far [cs:old_dos]
.done:
        pop     ds
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        ret

install:
        ; The file name: the command line (PSP 81h) without blanks.
        mov     si, 81h
        mov     di, file_name
        mov     cl, [80h]
        xor     ch, ch
.copy:  jcxz    .named
        lodsb
        dec     cx
        cmp     al, ' '
        je      .copy
        cmp     al, 13
        je      .named
        cmp     di, file_name + 79
        jae     .named
        mov     [di], al
        inc     di
        jmp     .copy
.named:
        mov     ax, 3521h
        int     21h
        mov     [old_dos], bx
        mov     [old_dos+2], es
        mov     dx, dos_hook
        mov     ax, 2521h
        int     21h
        mov     dx, (install - $$ + 100h + 15) / 16
        mov     ax, 3100h
        int     21h
