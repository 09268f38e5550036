; ZUB's floppy boot sector: the DOS 5.0 layout with the parameters of a
; 360 KB diskette. When a cleaning rebuilds a boot sector from it, the disk's
; own parameters (offsets 11 to 29) stay in place, so the code reads every
; value it needs from the parameter block in memory.
;
; The code finds IO.SYS and MSDOS.SYS in the first sector of the root
; directory, loads the first three sectors of IO.SYS to 0070:0000 and starts
; it as DOS expects: DL = boot drive, CH = media byte, DS:SI = the boot
; sector, AX:BX = the first sector of the data area. Without the two files,
; or when a read fails, it shows its two texts, waits for a key and asks the
; BIOS to boot again (interrupt 19h).
;
; Assemble: nasm -f bin -o boot_sector.bin boot_sector.asm

bits 16
cpu 8086
org 0x7C00

ROOT_BUFFER  equ 0x0500           ; 0000:0500, one root directory sector
LOAD_SEGMENT equ 0x0070           ; where IO.SYS is started
LOAD_SECTORS equ 3

        jmp short start
        nop
oem_name        db "MSDOS5.0"
bytes_per_sector dw 512
sectors_per_cluster db 2
reserved_sectors dw 1
fat_count       db 2
root_entries    dw 112
total_sectors   dw 720
media           db 0xFD
sectors_per_fat dw 2
sectors_per_track dw 9
heads           dw 2
hidden_sectors  dd 0
total_sectors32 dd 0
drive_number    db 0
                db 0
boot_signature  db 0x29
serial_number   db 0xE0, 0x1E, 0x49, 0x25
volume_label    db "NO NAME    "
file_system     db "FAT12   "

start:
        cli
        xor cx, cx
        mov ss, cx
        mov sp, 0x7C00
        mov es, cx
        mov ds, cx
        sti
        cld
        mov [drive_number], dl

        ; root directory: hidden + reserved + FATs x sectors per FAT
        mov al, [fat_count]
        xor ah, ah
        mul word [sectors_per_fat]
        add ax, [reserved_sectors]
        adc dx, cx
        add ax, [hidden_sectors]
        adc dx, [hidden_sectors + 2]
        mov [root_sector], ax
        mov [root_sector + 2], dx

        ; data area: the root directory's sectors further on
        mov ax, [root_entries]
        add ax, 15
        mov cl, 4
        shr ax, cl                    ; 16 entries a sector
        xor cx, cx
        add [data_sector], ax
        mov ax, [root_sector]
        add [data_sector], ax
        mov ax, [root_sector + 2]
        adc [data_sector + 2], ax

        mov ax, [root_sector]
        mov dx, [root_sector + 2]
        mov bx, ROOT_BUFFER
        call read_sector
        jc no_system

        mov si, msdos_name
        call find_entry
        jc no_system
        mov si, io_name
        call find_entry
        jc no_system

        ; IO.SYS from its first cluster: data + (cluster - 2) x sectors per cluster
        mov ax, [di + 26]
        dec ax
        dec ax
        mov cl, [sectors_per_cluster]
        xor ch, ch
        mul cx
        add ax, [data_sector]
        adc dx, [data_sector + 2]
        mov bx, LOAD_SEGMENT
        mov es, bx
        xor bx, bx
        mov cx, LOAD_SECTORS
.load:
        call read_sector
        jc no_system
        add ax, 1
        adc dx, 0
        add bx, 512
        loop .load

        mov ch, [media]
        mov dl, [drive_number]
        mov si, bytes_per_sector - 11
        mov ax, [data_sector + 2]
        mov bx, [data_sector]
        jmp LOAD_SEGMENT:0

; The entry named at DS:SI (11 characters) among the 16 of the root
; sector; DI at the entry, carry set when it is not there.
find_entry:
        mov di, ROOT_BUFFER
.next:
        push si
        push di
        mov cx, 11
        repe cmpsb
        pop di
        pop si
        je .found
        add di, 32
        cmp di, ROOT_BUFFER + 512
        jb .next
        stc
.found:
        ret

; Reads logical sector DX:AX into ES:BX, up to three tries with a disk
; reset between them; carry set when every try failed. Keeps AX, BX, CX, DX.
read_sector:
        push ax
        push cx
        push dx
        push bp
        mov bp, 3
.try:
        push ax
        push dx
        div word [sectors_per_track]  ; AX = track, DX = sector - 1
        mov cl, dl
        inc cl
        xor dx, dx
        div word [heads]              ; AX = cylinder, DX = head
        mov ch, al
        ror ah, 1
        ror ah, 1
        or cl, ah                     ; cylinder bits 8 and 9
        mov dh, dl
        mov dl, [drive_number]
        mov ax, 0x0201
        int 0x13
        jnc .read
        xor ax, ax
        int 0x13
        stc
.read:
        pop dx
        pop ax
        jnc .done
        dec bp
        jnz .try
        stc
.done:
        pop bp
        pop dx
        pop cx
        pop ax
        ret

no_system:
        mov si, texts
.show:
        lodsb
        or al, al
        jz .wait
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp .show
.wait:
        xor ax, ax
        int 0x16
        int 0x19

texts           db "Non-System disk or disk error", 13, 10
                db "Replace and press any key when ready", 13, 10, 0
io_name         db "IO      SYS"
msdos_name      db "MSDOS   SYS"
root_sector     dd 0
data_sector     dd 0

        times 510 - ($ - $$) db 0
        dw 0xAA55
