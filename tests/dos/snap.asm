; SNAP.COM: writes the 4,000 bytes of the colour text memory (B800:0000)
; to the file named on its command line, so that a test can read the
; screen a DOS program left.
        bits 16
        cpu 8086
        org 100h

        ; The command line (PSP 81h, length at 80h) names the file.
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
.skip:  jcxz    .fail
        cmp     byte [si], ' '
        jne     .name
        inc     si
        dec     cx
        jmp     .skip
.name:  mov     dx, si
.end:   jcxz    .zero
        cmp     byte [si], ' '
        je      .zero
        cmp     byte [si], 13
        je      .zero
        inc     si
        dec     cx
        jmp     .end
.zero:  mov     byte [si], 0
        mov     ah, 3Ch                 ; create
        xor     cx, cx
        int     21h
        jc      .fail
        mov     bx, ax
        push    ds
        mov     ax, 0B800h
        mov     ds, ax
        xor     dx, dx
        mov     cx, 4000
        mov     ah, 40h                 ; write
        int     21h
        pop     ds
        jc      .fail
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
.fail:  mov     ax, 4C01h
        int     21h
