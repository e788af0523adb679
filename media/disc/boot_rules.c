#include "boot_rules.h"

static int is_blank(uint8_t c) {
    return c == ' ' || c == '\t';
}

static int is_line_end(uint8_t c) {
    return c == '\r' || c == '\n';
}

static uint8_t upper(uint8_t c) {
    return c >= 'a' && c <= 'z' ? (uint8_t)(c - 'a' + 'A') : c;
}

/* Does text[at, end) begin with `word`, in any case? */
static int begins_with(const uint8_t* text, uint32_t at, uint32_t end, const char* word) {
    for (uint32_t i = 0; word[i]; i++)
        if (at + i >= end || upper(text[at + i]) != (uint8_t)word[i]) return 0;
    return 1;
}

/* A hexadecimal number as SYSTEM.CNF writes them ("10", "801FFF00"); `fallback` when the value
   has no digit. */
static uint32_t hex_value(const uint8_t* text, uint32_t at, uint32_t end, uint32_t fallback) {
    uint32_t value = 0, digits = 0;
    for (; at < end && digits < 8; at++, digits++) {
        uint8_t c = upper(text[at]);
        if (c >= '0' && c <= '9')
            value = value << 4 | (uint32_t)(c - '0');
        else if (c >= 'A' && c <= 'F')
            value = value << 4 | (uint32_t)(c - 'A' + 10);
        else
            break;
    }
    return digits ? value : fallback;
}

void boot_config_defaults(BootConfig* config) {
    const char* name = BOOT_DEFAULT_PATH;
    uint32_t n = 0;
    for (; name[n]; n++)
        config->path[n] = name[n];
    config->path[n] = 0;
    config->folders = 0;
    config->tcb = BOOT_DEFAULT_TCB;
    config->event = BOOT_DEFAULT_EVENT;
    config->stack = BOOT_DEFAULT_STACK;
    config->boot_at = 0;
    config->boot_len = 0;
}

/* The path after "cdrom:": leading separators dropped, up to the version, a blank or the end;
   folders separated by '\' or '/'. */
static int boot_path(const uint8_t* text, uint32_t at, uint32_t end, BootConfig* config) {
    while (at < end && (text[at] == '\\' || text[at] == '/'))
        at++;
    uint32_t n = 0, part = 0, folders = 0;
    for (; at < end && text[at] != ';' && !is_blank(text[at]); at++) {
        uint8_t c = text[at];
        if (c == '\\' || c == '/') {
            /* "." and ".." lead out of the disc's tree or nowhere; the console's file lookup
               knows neither. */
            if (part == 0 || (part == 1 && config->path[n - 1] == '.') ||
                (part == 2 && config->path[n - 1] == '.' && config->path[n - 2] == '.'))
                return BOOT_CNF_BAD_PATH;
            c = '\\';
            part = 0;
            if (++folders > BOOT_FOLDERS_MAX) return BOOT_CNF_BAD_PATH;
        } else {
            if (c < 0x21 || c > 0x7E) return BOOT_CNF_BAD_PATH;
            part++;
        }
        if (n >= BOOT_PATH_MAX) return BOOT_CNF_BAD_PATH;
        config->path[n++] = (char)upper(c);
    }
    if (part == 0 || (part == 1 && config->path[n - 1] == '.') ||
        (part == 2 && config->path[n - 1] == '.' && config->path[n - 2] == '.'))
        return BOOT_CNF_BAD_PATH;
    config->path[n] = 0;
    config->folders = folders;
    return BOOT_CNF_OK;
}

int boot_config_parse(const uint8_t* text, uint32_t length, BootConfig* config) {
    boot_config_defaults(config);
    uint32_t end = 0;
    while (end < length && text[end])
        end++;
    int seen_text = 0, boot = -1;
    for (uint32_t at = 0; at < end;) {
        uint32_t line_end = at;
        while (line_end < end && !is_line_end(text[line_end]))
            line_end++;
        uint32_t key = at;
        while (key < line_end && is_blank(text[key]))
            key++;
        if (key < line_end) seen_text = 1;
        uint32_t key_end = key;
        while (key_end < line_end && text[key_end] != '=' && !is_blank(text[key_end]))
            key_end++;
        uint32_t value = key_end;
        while (value < line_end && is_blank(text[value]))
            value++;
        if (value < line_end && text[value] == '=') {
            value++;
            while (value < line_end && is_blank(text[value]))
                value++;
            uint32_t value_end = line_end;
            while (value_end > value && is_blank(text[value_end - 1]))
                value_end--;
            const uint32_t key_len = key_end - key;
            if (key_len == 4 && begins_with(text, key, key_end, "BOOT")) {
                /* The first BOOT line is the one the console reads. */
                if (boot < 0) {
                    config->boot_at = value;
                    config->boot_len = value_end - value;
                    boot = begins_with(text, value, value_end, "CDROM:")
                               ? boot_path(text, value + 6, value_end, config)
                               : BOOT_CNF_NOT_CDROM;
                }
            } else if (key_len == 3 && begins_with(text, key, key_end, "TCB")) {
                config->tcb = hex_value(text, value, value_end, BOOT_DEFAULT_TCB);
            } else if (key_len == 5 && begins_with(text, key, key_end, "EVENT")) {
                config->event = hex_value(text, value, value_end, BOOT_DEFAULT_EVENT);
            } else if (key_len == 5 && begins_with(text, key, key_end, "STACK")) {
                config->stack = hex_value(text, value, value_end, BOOT_DEFAULT_STACK);
            }
        }
        at = line_end;
        while (at < end && is_line_end(text[at]))
            at++;
    }
    if (boot >= 0) return boot;
    return seen_text ? BOOT_CNF_NO_BOOT_LINE : BOOT_CNF_EMPTY;
}

static uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint32_t boot_ram_offset(uint32_t address) {
    const uint32_t segment = address >> 29;
    if (segment != 0 && segment != 4 && segment != 5) return 0xFFFFFFFFu;
    const uint32_t physical = address & 0x1FFFFFFFu;
    return physical < BOOT_RAM_BYTES ? physical : 0xFFFFFFFFu;
}

int boot_exe_check(const uint8_t* header, uint32_t file_size, BootExe* exe) {
    exe->pc0 = le32(header + 0x10);
    exe->gp0 = le32(header + 0x14);
    exe->t_addr = le32(header + 0x18);
    exe->t_size = le32(header + 0x1C);
    exe->s_addr = le32(header + 0x30);
    exe->s_size = le32(header + 0x34);
    if (file_size < BOOT_EXE_HEADER) return BOOT_EXE_SHORT;
    const char* magic = "PS-X EXE";
    for (uint32_t i = 0; i < 8; i++)
        if (header[i] != (uint8_t)magic[i]) return BOOT_EXE_MAGIC;
    if (exe->t_size == 0) return BOOT_EXE_NO_CODE;
    if (exe->t_size > file_size - BOOT_EXE_HEADER) return BOOT_EXE_PAST_FILE;
    const uint32_t load = boot_ram_offset(exe->t_addr);
    if (load == 0xFFFFFFFFu || exe->t_size > BOOT_RAM_BYTES - load)
        return BOOT_EXE_LOAD_OUTSIDE_RAM;
    if (load < BOOT_KERNEL_BYTES) return BOOT_EXE_LOAD_OVER_KERNEL;
    if (exe->pc0 & 3u) return BOOT_EXE_ENTRY_MISALIGNED;
    const uint32_t entry = boot_ram_offset(exe->pc0);
    if (entry == 0xFFFFFFFFu) return BOOT_EXE_ENTRY_OUTSIDE_RAM;
    if (entry < BOOT_KERNEL_BYTES) return BOOT_EXE_ENTRY_IN_KERNEL;
    return BOOT_EXE_OK;
}

int boot_exe_stack(const BootConfig* config, const BootExe* exe, uint32_t* sp) {
    *sp = exe->s_addr ? exe->s_addr + exe->s_size : config->stack;
    /* The first word a program pushes is the one below its stack pointer. */
    const uint32_t below = boot_ram_offset(*sp - 4u);
    if ((*sp & 3u) || below == 0xFFFFFFFFu || below < BOOT_KERNEL_BYTES)
        return BOOT_EXE_STACK_OUTSIDE_RAM;
    return BOOT_EXE_OK;
}
