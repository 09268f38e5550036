/* ZUB.EXE: an MZ executable with the code in one segment and data, bss
   and stack in the segment after it. The header is written here from the
   sizes of the link; no relocations are needed, since the loader sets CS
   and SS and the start-up code takes DS from SS. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(start)

/* __stack_bytes: given by the build (--defsym), from the deepest stack. */

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                          /* "MZ" */
    SHORT(__file_bytes % 512)              /* bytes in the last page */
    SHORT((__file_bytes + 511) / 512)      /* pages of the file */
    SHORT(0)                               /* relocations */
    SHORT(2)                               /* header paragraphs */
    SHORT(__extra_paragraphs)              /* bss and stack beyond the file */
    SHORT(0xFFFF)                          /* most: DOS gives all, the start-up shrinks */
    SHORT(__code_paragraphs)               /* SS: the data segment */
    SHORT(__stack_top)                     /* SP */
    SHORT(0)                               /* checksum */
    SHORT(start)                           /* IP */
    SHORT(0)                               /* CS */
    SHORT(0x1C)                            /* relocation table offset */
    SHORT(0)                               /* overlay */
    LONG(0)                                /* up to the 32 bytes of 2 paragraphs */
  }

  .text 0 : AT(32)
  {
    KEEP(*(.startup))
    *(.text .text.*)
  }
  __code_bytes = SIZEOF(.text);
  __code_paragraphs = (__code_bytes + 15) / 16;

  .data 0 : AT(32 + __code_paragraphs * 16)
  {
    /* Nothing lies at offset 0, so no object's address is a null pointer. */
    LONG(0) LONG(0) LONG(0) LONG(0)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    . = ALIGN(16);
  }
  __data_file_bytes = SIZEOF(.data);

  .bss (NOLOAD) : ALIGN(2)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(2);
    __bss_end = .;
  }
  __bss_words = (__bss_end - __bss_start) / 2;

  .stack (NOLOAD) : ALIGN(16)
  {
    . += __stack_bytes;
    __stack_top = .;
  }

  __data_paragraphs = (__stack_top + 15) / 16;
  __file_bytes = 32 + __code_paragraphs * 16 + __data_file_bytes;
  __extra_paragraphs = (__stack_top - __data_file_bytes + 15) / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors) }
}

ASSERT(__code_bytes <= 0x10000, "ZUB.EXE: the code passes its 64 KB segment")
ASSERT(__stack_top <= 0xFFF0, "ZUB.EXE: data, bss and stack pass their 64 KB segment")
