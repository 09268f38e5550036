; BLKSIZE.COM, a helper of the DOSBox tests: writes the size of the memory
; block DOS gave it, in paragraphs (a word), to D:\BLOCK.BIN. DOS gives a
; program the largest free block, so run under the name of another program
; of the same length it tells the block that program would get.
        bits 16
        cpu 8086
        org 100h

        mov     ax, cs
        dec     ax
        mov     es, ax                  ; the block's memory control block
        mov     ax, [es:3]
        mov     [paragraphs], ax
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, file_name
        int     21h
        jc      .done
        mov     bx, ax
        mov     ah, 40h
        mov     cx, 2
        mov     dx, paragraphs
        int     21h
        mov     ah, 3Eh
        int     21h
.done:
        mov     ax, 4C00h
        int     21h

paragraphs:     dw 0
file_name:      db "D:\BLOCK.BIN", 0
