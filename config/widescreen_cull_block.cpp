// [widescreen.cull]: where the game culls geometry outside its 4:3 screen, so the widescreen
// layer can widen or override those tests.
#include "config/parse_hex.h"
#include "config/toml_read.h"
#include "config/widescreen_key_readers.h"
#include "config/widescreen_tables.h"

#include <fmt/format.h>

#include <array>
#include <set>
#include <stdexcept>

namespace CorvaneV4 {
namespace {

// Clearing the top three bits makes the segment views of one RAM word compare equal: 0x80012340
// and 0xA0012340 both become 0x00012340.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
// Also clears the two low bits, so the result names a whole instruction word. Both users reject
// unaligned addresses before they mask with it.
constexpr uint32_t kPhysicalWordMask = 0x1FFFFFFC;

// Each check below counts on this throwing: the code after a check uses the value as valid without
// testing it again.
[[noreturn]] void fail(const GameConfigSource& source, const std::string& what) {
    throw std::runtime_error(fmt::format("{}: {}", source.file, what));
}

// The key is required, because toml::find throws when it is missing. Optional keys go through
// find_member instead, whose null result stands for an absent key.
uint32_t hex_of(const toml::value& entry, const char* key, const std::string& label) {
    return parse_hex(read_string(toml::find(entry, key)), label);
}

// Integers of these tables are range-checked as unsigned numbers.
uint64_t u64_of(const toml::value& value) {
    // A negative number wraps to a huge one, so -1 becomes 0xFFFFFFFFFFFFFFFF and a caller's
    // single upper-bound check rejects it as well.
    return static_cast<uint64_t>(read_integer(value));
}

// An optional integer whose wrong type counts as absent.
uint64_t lenient_u64(const toml::value& table, const char* key) {
    const toml::value* v = find_member(table, key);
    // Only the type is forgiven here. A negative integer still comes back as a huge value and
    // fails the range check of the caller.
    return v && v->is_integer() ? u64_of(*v) : 0;
}

// Checks and appends one entry at a time, so when a later entry throws, the earlier ones are
// already in config. Duplicates are looked for within this list only.
void read_keep_sites(const GameConfigSource& source, const toml::value& list, GameConfig& config) {
    std::set<uint32_t> seen;
    for (const toml::value& entry : list.as_array()) {
        WidescreenCullKeepSite site;
        site.address = hex_of(entry, "address", "widescreen.cull.keep.address");
        site.expected = hex_of(entry, "expected", "widescreen.cull.keep.expected");
        // Held in 64 bits until it is checked. Narrowed first, 0x100000001 would turn into 1 and
        // pass.
        const uint64_t result = static_cast<uint64_t>(read_integer(toml::find(entry, "result")));
        // A set-on-less-than writes 0 or 1 to its register, which is why the forced result below
        // may be nothing else.
        if (!mips_is_set_less_than(site.expected))
            fail(source, "[[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU");
        if (result > 1) fail(source, "[[widescreen.cull.keep]] result must be 0 or 1");
        site.result = static_cast<uint32_t>(result);
        // insert reports false in its second member when the masked address is already in the set.
        // The site itself keeps the unmasked address.
        if (!seen.insert(site.address & kPhysicalMask).second)
            fail(source,
                 fmt::format("duplicate [[widescreen.cull.keep]] address 0x{:08X}", site.address));
        config.cull_keep_sites.push_back(site);
    }
}

// ADDI or ADDIU rt,$zero,imm with imm in [1, 1023].
bool is_small_angle_load(uint32_t word) {
    // With $zero as the source the sum is the immediate itself. 0x24040200 is ADDIU with rs 0 and
    // immediate 512, so it passes; 0x24040400 holds 1024 and fails. The immediate is taken as
    // signed, so 0x2404FFFF gives -1 and fails the lower bound.
    const uint32_t op = mips_op(word);
    const int32_t imm = mips_simm(word);
    return (op == MIPS_OP_ADDI || op == MIPS_OP_ADDIU) && mips_rs(word) == MIPS_R_ZERO &&
           imm >= 1 && imm <= 1023;
}

void read_angle_sites(const GameConfigSource& source, const toml::value& list, GameConfig& config) {
    std::set<uint32_t> seen;
    for (const toml::value& entry : list.as_array()) {
        WidescreenAngleSite site;
        site.address = hex_of(entry, "address", "widescreen.cull.angle.address");
        site.expected = hex_of(entry, "expected", "widescreen.cull.angle.expected");
        if (!is_small_angle_load(site.expected))
            fail(source, "[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm "
                         "with imm in [1, 1023]");
        // MIPS instructions lie on four-byte boundaries. This comes before the duplicate test,
        // whose mask drops the two low bits and would otherwise hide a misaligned address.
        if (site.address % 4 != 0)
            fail(source, fmt::format("cull-angle address 0x{:08X} is not instruction-aligned",
                                     site.address));
        if (!seen.insert(site.address & kPhysicalWordMask).second)
            fail(source, fmt::format("duplicate cull-angle address 0x{:08X}", site.address));
        config.cull_angle_sites.push_back(site);
    }
}

// Reads one aspect_cone table into config, table-wide values first, then the queues, then the
// sites. The order matters, because the later steps read back what the earlier ones stored. It
// holds only references, so the source, the table and config must outlive it; the caller builds it
// as a temporary for a single read().
class AspectConeReader {
  public:
    AspectConeReader(const GameConfigSource& source, const toml::value& cone, GameConfig& config)
        : source_(source), cone_(cone), c_(config) {}

    void read() {
        // Stored before the checks because check_table_values tests its alignment through config.
        // The other table values wait in 64-bit locals until they have passed.
        c_.aspect_cone_forward_addr = hex_of(cone_, "forward_addr", label("forward_addr"));
        const uint64_t offset = u64_of(toml::find(cone_, "object_type_offset"));
        // The order is object, x, z, y, with z before y, and it must match the indices used in the
        // assignments below.
        const uint64_t regs[4] = {
            u64_of(toml::find(cone_, "object_reg")), u64_of(toml::find(cone_, "x_reg")),
            u64_of(toml::find(cone_, "z_reg")), u64_of(toml::find(cone_, "y_reg"))};
        const uint64_t hysteresis = lenient_u64(cone_, "hysteresis_pixels");
        const uint64_t reserve = lenient_u64(cone_, "queue_reserve");
        check_table_values(offset, regs, hysteresis, reserve);
        c_.aspect_cone_hysteresis_pixels = static_cast<uint32_t>(hysteresis);
        c_.aspect_cone_queue_reserve = static_cast<uint32_t>(reserve);
        c_.aspect_cone_object_type_offset = static_cast<uint32_t>(offset);
        c_.aspect_cone_object_reg = static_cast<uint32_t>(regs[0]);
        c_.aspect_cone_x_reg = static_cast<uint32_t>(regs[1]);
        c_.aspect_cone_z_reg = static_cast<uint32_t>(regs[2]);
        c_.aspect_cone_y_reg = static_cast<uint32_t>(regs[3]);
        // Must follow the assignments above: read_queues compares each capacity with the stored
        // reserve, and read_sites uses the four stored registers as defaults for its entries.
        read_queues();
        read_sites();
    }

  private:
    static std::string label(const char* key) {
        return fmt::format("widescreen.cull.aspect_cone.{}", key);
    }
    void table_fail(const std::string& what) {
        fail(source_, "[widescreen.cull.aspect_cone] " + what);
    }

    // Checked whole: a value past 32 bits is out of range, never its low bits.
    void check_table_values(uint64_t offset, const uint64_t (&regs)[4], uint64_t hysteresis,
                            uint64_t reserve) {
        // The arguments are unsigned, so each upper bound also catches negative input: 65535
        // passes, while 65536 and a wrapped -1 both fail.
        if (offset >= 65536) table_fail("object_type_offset must be in [0, 65535]");
        for (uint64_t reg : regs)
            if (reg >= 32) table_fail("register indices must be in [0, 31]");
        if (hysteresis > 256 || reserve > 256)
            table_fail("hysteresis_pixels and queue_reserve must be in [0, 256]");
        // A MIPS halfword access needs an even address; the queue count addresses are held to the
        // same rule in read_queues.
        if (c_.aspect_cone_forward_addr % 2 != 0)
            table_fail("forward_addr must be halfword-aligned");
    }

    // The key is required, and the returned reference points into the table held by cone_, so it
    // stays valid as long as that table does.
    const toml::array& triple(const char* key) {
        const toml::array& values = toml::find(cone_, key).as_array();
        if (values.size() != 3)
            table_fail(fmt::format("{} must contain exactly three values", key));
        return values;
    }

    // The three arrays run in parallel: index i in each describes the same queue. All are read
    // before the loop that checks them, since that loop compares values across arrays and with
    // earlier queues.
    void read_queues() {
        read_cone_triple(cone_, source_.file, "queue_count_addrs",
                         c_.aspect_cone_queue_count_addrs);
        // Capacities are TOML integers, while the other two triples are hex strings, so
        // read_cone_triple cannot read them.
        const toml::array& capacities = triple("queue_capacities");
        for (size_t i = 0; i < 3; ++i) {
            const int64_t capacity = read_integer(capacities[i]);
            if (capacity < 0) table_fail("queue_capacities values must be non-negative");
            c_.aspect_cone_queue_capacities[i] = static_cast<uint32_t>(capacity);
        }
        read_cone_triple(cone_, source_.file, "queue_type_masks", c_.aspect_cone_queue_type_masks);

        const auto& masks = c_.aspect_cone_queue_type_masks;
        for (size_t i = 0; i < 3; ++i) {
            const uint32_t capacity = c_.aspect_cone_queue_capacities[i];
            if (c_.aspect_cone_queue_count_addrs[i] % 2 != 0)
                table_fail("queue_count_addrs values must be halfword-aligned");
            if (capacity < 1 || capacity > 32767)
                table_fail("queue_capacities values must be in [1, 32767]");
            // Equality fails too, so at least one slot is left beside the reserve: with a reserve
            // of 16, a capacity of 16 is refused and 17 is accepted.
            if (c_.aspect_cone_queue_reserve >= capacity)
                table_fail("queue_reserve must be smaller than every queue capacity");
            // Each mask is compared with those before it, which covers all three pairs. Masks 1, 2
            // and 3 pass at i = 1, since 1 & 2 is 0, and fail at i = 2, since 3 & (1 | 2) is 3. A
            // zero mask overlaps nothing and passes.
            const bool overlap = (i == 1 && (masks[0] & masks[1]) != 0) ||
                                 (i == 2 && (masks[2] & (masks[0] | masks[1])) != 0);
            if (overlap) table_fail("queue_type_masks must not overlap");
        }
    }

    void site_fail(const std::string& what) {
        fail(source_, "[[widescreen.cull.aspect_cone.sites]] " + what);
    }

    void read_sites() {
        const toml::value* list = find_member(cone_, "sites");
        // A missing key and an empty array are refused alike, so a cone table that loads has at
        // least one site.
        if (!list || list->as_array().empty())
            table_fail("requires at least one [[...sites]] entry");
        std::set<uint32_t> seen;
        for (const toml::value& entry : list->as_array()) {
            WidescreenAspectConeSite site;
            site.address = hex_of(entry, "address", label("sites.address"));
            site.expected = hex_of(entry, "expected", label("sites.expected"));
            // Stricter than the test for keep sites: the unsigned compares are refused, and so is
            // an SLT whose shift field is not zero.
            if (!mips_is_signed_set_less_than(site.expected))
                site_fail("expected must be signed SLTI or SLT");
            // An SLTI's own immediate can stand for the threshold; an SLT has none.
            const uint32_t own =
                mips_op(site.expected) == MIPS_OP_SLTI ? mips_imm(site.expected) : 0xFFFFFFFFu;
            const toml::value* threshold = find_member(entry, "cosine_threshold");
            // A threshold of the wrong type counts as absent and falls back on `own`. An SLTI with
            // immediate 900 then yields 900. An SLT yields 4294967295, which the range check below
            // refuses, and that is what makes the key mandatory for SLT.
            const int64_t cosine =
                threshold && threshold->is_integer() ? read_integer(*threshold) : int64_t{own};
            if (cosine < 1 || cosine > 1023)
                site_fail("cosine_threshold must be in [1, 1023] (and is required for SLT)");
            site.cosine_threshold = static_cast<uint32_t>(cosine);
            // An entry may name its own registers; those it leaves out take the table-wide ones,
            // which check_table_values has already limited to 0..31.
            site.object_reg =
                read_site_register(entry, source_.file, "object_reg", c_.aspect_cone_object_reg);
            site.x_reg = read_site_register(entry, source_.file, "x_reg", c_.aspect_cone_x_reg);
            site.z_reg = read_site_register(entry, source_.file, "z_reg", c_.aspect_cone_z_reg);
            site.y_reg = read_site_register(entry, source_.file, "y_reg", c_.aspect_cone_y_reg);
            const toml::value* guard = find_member(entry, "queue_guard");
            // The guard is on unless the entry holds a real boolean false; a value of another type
            // leaves it on.
            site.queue_guard = guard && guard->is_boolean() ? guard->as_boolean() : true;
            if (site.address % 4 != 0)
                fail(source_, fmt::format("aspect-cone address 0x{:08X} is not "
                                          "instruction-aligned",
                                          site.address));
            if (!seen.insert(site.address & kPhysicalWordMask).second)
                fail(source_, fmt::format("duplicate aspect-cone address 0x{:08X}", site.address));
            c_.aspect_cone_sites.push_back(site);
        }
    }

    const GameConfigSource& source_;
    const toml::value& cone_;
    GameConfig& c_;
};

// An absent key gives 0. Unlike lenient_u64, this hands a present value to read_integer whatever
// its type. A negative number wraps and fails the upper bound.
uint32_t read_guard(const GameConfigSource& source, const toml::value& cull, const char* key) {
    const toml::value* v = find_member(cull, key);
    const uint64_t pixels = v ? u64_of(*v) : 0;
    if (pixels > 256) fail(source, fmt::format("[widescreen.cull] {} must be in [0, 256]", key));
    return static_cast<uint32_t>(pixels);
}

} // namespace

void read_widescreen_cull(const GameConfigSource& source, const toml::value& widescreen,
                          GameConfig& config) {
    const toml::value* cull = find_member(widescreen, "cull");
    if (!cull) return;
    // Pairs each key with the list it fills. Values are appended to what config already holds, and
    // an absent key changes nothing, so a further plain site list needs only a row here.
    const struct {
        const char* key;
        std::vector<uint32_t>* list;
    } lists[] = {
        {"bias_sites", &config.cull_bias_sites},
        {"range_sites", &config.cull_range_sites},
        {"a1_sites", &config.cull_a1_sites},
        {"screen_x_sites", &config.cull_screen_x_sites},
        {"slti_sites", &config.cull_slti_sites},
        {"slti_lower_sites", &config.cull_slti_lower_sites},
        {"bltz_sites", &config.cull_bltz_sites},
        {"negsub_sites", &config.cull_negsub_sites},
        {"vxrange_sites", &config.cull_vxrange_sites},
        {"depth_sites", &config.cull_depth_sites},
        {"plane_nx_sites", &config.cull_plane_nx_sites},
        {"xclip_load_sites", &config.cull_xclip_load_sites},
        {"nclip_keep_sites", &config.cull_nclip_keep_sites},
        {"branch_keep_sites", &config.cull_branch_keep_sites},
    };
    for (const auto& l : lists)
        read_cull_list(*cull, l.key, *l.list);

    if (const toml::value* keep = find_member(*cull, "keep"))
        read_keep_sites(source, *keep, config);
    if (const toml::value* angle = find_member(*cull, "angle"))
        read_angle_sites(source, *angle, config);
    if (const toml::value* cone = find_member(*cull, "aspect_cone"))
        AspectConeReader(source, *cone, config).read();

    // Both guards are assigned whenever the cull table exists, so a missing key sets 0 instead of
    // keeping the earlier value.
    config.cull_guard_pixels = read_guard(source, *cull, "guard_pixels");
    config.cull_activation_guard_pixels = read_guard(source, *cull, "activation_guard_pixels");
    // A given list replaces the default immediates, even with nothing.
    if (find_member(*cull, "screen_w_imms")) {
        // read_cull_list only appends, so without this the defaults would stay in front of the
        // given values.
        config.cull_screen_w_imms.clear();
        read_cull_list(*cull, "screen_w_imms", config.cull_screen_w_imms);
    }
    if (find_member(*cull, "screen_h_imms")) {
        config.cull_screen_h_imms.clear();
        read_cull_list(*cull, "screen_h_imms", config.cull_screen_h_imms);
    }
    // Assigned only when the key is present; otherwise the value already in config stands.
    if (const toml::value* v = find_member(*cull, "auto_screen_x"))
        config.cull_auto_screen_x = read_bool(*v);
    if (const toml::value* v = find_member(*cull, "auto_backdrop"))
        config.cull_auto_backdrop = read_bool(*v);
}

} // namespace CorvaneV4
