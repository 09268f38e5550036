; SCRDUMP.COM, a resident helper of the DOSBox tests. Installed with a
; file name ("SCRDUMP C:\SCREEN.BIN"), it watches DOS for the program run
; after it: when that program ends (4Ch), the 4,000 bytes of the colour
; text memory and the exit code are written to the file.
        bits 16
        cpu 8086
        org 100h

%include "resident.inc"

        jmp     install

old_dos:        dd 0
exit_code:      db 0
written:        db 0
file_name:      times 80 db 0

dos_hook:
        cmp     ah, 4Ch
        je      .exit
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
        HOOK_INTERRUPT 21h, old_dos, dos_hook
        STAY_RESIDENT
