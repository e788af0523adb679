/*
 * Pairs TOML text before an edit with the exact text expected after one boolean key is set in its
 * [controller] table. Each row also carries the key and value that lead from one to the other, so
 * a test can loop over the rows with no logic of its own. The result is the whole file, which
 * means that bytes far from the edited line are compared too. The rows cover a missing table, a
 * key to replace, a key to add and look-alikes that must not match.
 */
#pragma once
// Project files before and after one in-place edit of a [controller] flag, written by hand.
// Shared by the editor's test and the tool that hands every result to Python's TOML reader.

struct GameTomlEditCase {
    // Also used as the file name stem and the trace label in the test, so keep to characters a
    // file name may hold.
    const char* name;
    const char* before;
    const char* key;
    bool value;
    // Must be a fixed point: the test applies the same edit again and expects this text unchanged.
    const char* after;
};

// A matching line is rewritten whole, so its indentation and trailing comment go. A new key lands
// after the last non-blank line of the table, comments included, ahead of the blank lines before
// the next header. A missing table is appended after an empty line, even to an empty file. CRLF
// becomes LF throughout, and a last line without a newline stays without one when the key is added
// to an existing table.
inline constexpr GameTomlEditCase kGameTomlEditCases[] = {
    {"empty_file", "", "multitap_analog", true, "\n[controller]\nmultitap_analog = true\n"},
    {"no_table_no_final_newline", "[game]\nname = \"x\"", "multitap_analog", false,
     "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = false\n"},
    {"no_table_crlf", "# top\r\n[game]\r\nname = \"x\"\r\n", "multitap_analog", true,
     "# top\n[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
    {"replaces_compact_spelling", "# keep me\n[controller]\nmultitap_analog=false\nplayers = 2\n",
     "multitap_analog", true, "# keep me\n[controller]\nmultitap_analog = true\nplayers = 2\n"},
    {"replaces_indented_line_with_comment", "[controller]\n  multitap_analog = true # old\n",
     "multitap_analog", false, "[controller]\nmultitap_analog = false\n"},
    {"replaces_tab_before_equals", "[controller]\nmultitap_analog\t= false\n", "multitap_analog",
     true, "[controller]\nmultitap_analog = true\n"},
    {"commented_line_stays",
     "[controller]\n# multitap_analog = false\nplayers = 2\n\n[video]\nscale = 2\n",
     "multitap_analog", true,
     "[controller]\n# multitap_analog = false\nplayers = 2\nmultitap_analog = true\n\n[video]\n"
     "scale = 2\n"},
    {"longer_key_does_not_match", "[controller]\nmultitap_analog = true\n", "multitap", false,
     "[controller]\nmultitap_analog = true\nmultitap = false\n"},
    {"blank_lines_stay_after_insert", "[controller]\nplayers = 2\n\n\n[video]\nscale = 2\n",
     "multitap_analog", true,
     "[controller]\nplayers = 2\nmultitap_analog = true\n\n\n[video]\nscale = 2\n"},
    {"empty_body_inserts_after_header", "[controller]\n\n[video]\nscale = 2\n", "multitap_analog",
     true, "[controller]\nmultitap_analog = true\n\n[video]\nscale = 2\n"},
    {"comment_counts_as_body", "[controller]\n# pads\n\n[video]\n", "multitap_analog", false,
     "[controller]\n# pads\nmultitap_analog = false\n\n[video]\n"},
    {"header_with_trailing_comment", "[controller] # pads\nplayers = 1", "multitap_analog", true,
     "[controller] # pads\nplayers = 1\nmultitap_analog = true"},
    {"header_with_inner_blanks", "[ controller ]\nmultitap_analog = false\n", "multitap_analog",
     true, "[ controller ]\nmultitap_analog = true\n"},
    {"subtable_is_not_the_table", "[controller.p1]\nmode = \"analog\"\n", "multitap_analog", true,
     "[controller.p1]\nmode = \"analog\"\n\n[controller]\nmultitap_analog = true\n"},
    {"same_key_in_other_table_untouched",
     "[video]\nmultitap_analog = 1\n[controller]\nplayers = 2\n", "multitap_analog", false,
     "[video]\nmultitap_analog = 1\n[controller]\nplayers = 2\nmultitap_analog = false\n"},
    {"crlf_with_table_becomes_lf", "[controller]\r\nmultitap_analog = false\r\nplayers = 2\r\n",
     "multitap_analog", true, "[controller]\nmultitap_analog = true\nplayers = 2\n"},
    {"other_bytes_kept", "title = \"caf\xc3\xa9\" # \xe2\x9c\x93\n[controller]\n",
     "multitap_analog", true,
     "title = \"caf\xc3\xa9\" # \xe2\x9c\x93\n[controller]\nmultitap_analog = true\n"},
};
