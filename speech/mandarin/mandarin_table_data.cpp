// The generated table, copied into .rodata by the assembler so that every
// process maps the same pages and the compiler never parses it.
// ORVANE_MANDARIN_TABLE_FILE is set by CMakeLists.txt.
#ifndef ORVANE_MANDARIN_TABLE_FILE
#error "ORVANE_MANDARIN_TABLE_FILE must name the generated mandarin_table.bin"
#endif

asm(".section .rodata.orvane_mandarin_table,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl orvane_mandarin_table_begin\n"
    ".type orvane_mandarin_table_begin, @object\n"
    "orvane_mandarin_table_begin:\n"
    ".incbin \"" ORVANE_MANDARIN_TABLE_FILE
    "\"\n"
    ".globl orvane_mandarin_table_end\n"
    ".type orvane_mandarin_table_end, @object\n"
    "orvane_mandarin_table_end:\n"
    ".byte 0\n"
    ".previous\n");
