; ZUB's master boot code (offsets 0 to 445 of a master boot record). It
; moves itself from 0000:7C00 to 0000:0600, out of the way of the load
; address, finds the one active entry of the partition table, loads that
; partition's first sector to 0000:7C00 and starts it with DL = the boot
; drive and DS:SI at the entry, as the partition's boot code expects.
;
; The sector is read by its number (bytes 8 to 11 of the entry) through
; the BIOS's extended read when the BIOS has one (interrupt 13h: 41h
; answers AA55h with the packet functions, 42h reads), else by the entry's
; cylinder, head and sector. So CHS fields that a partitioning tool wrote
; for another geometry than the BIOS's do not stop the start.
;
; Its texts: "Invalid partition table" when no entry or more than one is
; active (or a boot flag is neither 00h nor 80h), "Error loading operating
; system" when the sector cannot be read, "Missing operating system" when it
; does not end in 55h AAh. After a text it hands the start to the BIOS
; (interrupt 18h, boot failure) and stops.
;
; The partition table of the template (one active FAT16 entry of type 06h
; from sector 63) is never written by a repair: the disk's own stays, and
; so do bytes 440 to 445, where later systems keep the disk's signature.
;
; Assemble: nasm -f bin -o mbr.bin mbr.asm

bits 16
cpu 8086
org 0x0600

LOAD_ADDRESS equ 0x7C00
TABLE        equ 0x0600 + 446

start:
        cli
        xor cx, cx
        mov ss, cx
        mov sp, LOAD_ADDRESS
        mov es, cx
        mov ds, cx
        sti
        cld
        mov si, LOAD_ADDRESS
        mov di, 0x0600
        mov ch, 1                     ; 256 words
        rep movsw
        jmp 0:relocated

relocated:
        ; exactly one entry flagged 80h, every other one 00h
        mov si, TABLE
        xor bp, bp
        mov cl, 4
.entry:
        mov al, [si]
        cmp al, 0x80
        jne .not_active
        or bp, bp
        jnz invalid_table
        mov bp, si
        jmp short .next
.not_active:
        or al, al
        jnz invalid_table
.next:
        add si, 16
        loop .entry
        or bp, bp
        jz invalid_table

        mov ax, [bp + 8]              ; the partition's first sector number
        mov [packet.sector], ax
        mov ax, [bp + 10]
        mov [packet.sector + 2], ax
        mov di, 5                     ; tries
.read:
        mov ah, 0x41                  ; extended read present?
        mov bx, 0x55AA
        int 0x13
        jc .by_chs
        cmp bx, 0xAA55
        jne .by_chs
        test cl, 1                    ; the packet functions
        jz .by_chs
        mov si, packet
        mov ah, 0x42
        int 0x13
        jmp short .read_done
.by_chs:
        mov bx, LOAD_ADDRESS
        mov dh, [bp + 1]              ; head
        mov cx, [bp + 2]              ; sector and cylinder
        mov ax, 0x0201
        int 0x13
.read_done:
        jnc .loaded
        xor ax, ax
        int 0x13
        dec di
        jnz .read
        mov si, loading_error
        jmp short fail
.loaded:
        mov si, missing_system
        cmp word [LOAD_ADDRESS + 510], 0xAA55
        jne fail
        mov si, bp
        jmp 0:LOAD_ADDRESS

invalid_table:
        mov si, invalid_text
fail:
        lodsb
        or al, al
        jz .stop
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp short fail
.stop:
        int 0x18
.halt:
        hlt
        jmp short .halt

invalid_text    db "Invalid partition table", 0
loading_error   db "Error loading operating system", 0
missing_system  db "Missing operating system", 0

; The extended read's request: 16 bytes, one sector to 0000:7C00.
packet          db 16, 0
                dw 1, LOAD_ADDRESS, 0
.sector         dd 0, 0

; Bytes 440 to 445 are the disk's: its signature stays when a repair
; writes this code.
        times 440 - ($ - $$) db 0
        times 446 - ($ - $$) db 0

; One active entry of type 06h: cylinders 0 to 64 of 16 heads x 63 sectors,
; from sector 63 (cylinder 0, head 1, sector 1).
        db 0x80, 1, 1, 0, 0x06, 15, 63, 64
        dd 63, 65457
        times 3 * 16 db 0
        dw 0xAA55
