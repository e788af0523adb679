#pragma once
// One description of a device's saved fields serves saving, loading and sizing: the device writes
// a single walk function that names each field in blob order (`void walk(auto& w)`), and the
// walk either stores the field into the blob, takes it from the blob, or only counts its bytes.
// The direction is part of the walk's type, so each direction compiles to straight copies.
// Integers are little-endian whatever the host. `version` is the layout the blob has (on save,
// the device's newest), so a walk reads an older blob by testing it where fields were added.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

enum class StateWalkMode { Count, Save, Load };

template <StateWalkMode M> struct StateWalkOf {
    using Byte = std::conditional_t<M == StateWalkMode::Load, const uint8_t, uint8_t>;
    Byte* data = nullptr; // the blob (null when only counting)
    size_t size = 0;      // bytes of the blob (ignored when only counting)
    size_t at = 0;        // bytes walked so far
    uint32_t version = 0; // the layout being walked
    bool ok = true;       // false once a field ran past the end of the blob

    static constexpr bool loading() { return M == StateWalkMode::Load; }
    static constexpr bool saving() { return M == StateWalkMode::Save; }

    // Raw bytes, as they lie in memory (byte arrays and tables the blob keeps verbatim).
    void bytes(void* field, size_t n) {
        if (!fits(n)) return;
        if constexpr (M == StateWalkMode::Save) std::memcpy(data + at, field, n);
        if constexpr (M == StateWalkMode::Load) std::memcpy(field, data + at, n);
        at += n;
    }

    // An integer, bool or enum field, little-endian in sizeof(T) bytes.
    template <class T> void le(T& field) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
        using U = std::make_unsigned_t<std::conditional_t<
            std::is_same_v<T, bool>, uint8_t,
            typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                        std::type_identity<T>>::type>>;
        constexpr size_t n = sizeof(U);
        if (!fits(n)) return;
        if constexpr (M == StateWalkMode::Save) {
            U v = U(field);
            if constexpr (std::endian::native != std::endian::little) v = byteswap(v);
            std::memcpy(data + at, &v, n);
        }
        if constexpr (M == StateWalkMode::Load) {
            U v;
            std::memcpy(&v, data + at, n);
            if constexpr (std::endian::native != std::endian::little) v = byteswap(v);
            field = T(v);
        }
        at += n;
    }
    template <class T, size_t N> void le_array(T (&fields)[N]) {
        for (T& f : fields)
            le(f);
    }

    // A field stored in `n` bytes (n <= sizeof(T)) whatever its own width, sign-extended from
    // `n` bytes on load when T is signed.
    template <class T> void le_as(T& field, size_t n) {
        static_assert(std::is_integral_v<T>);
        if (!fits(n)) return;
        if constexpr (M == StateWalkMode::Save)
            for (size_t i = 0; i < n; ++i)
                data[at + i] = uint8_t(uint64_t(field) >> (8 * i));
        if constexpr (M == StateWalkMode::Load) {
            uint64_t v = 0;
            for (size_t i = n; i-- > 0;)
                v = v << 8 | data[at + i];
            if (std::is_signed_v<T> && n < 8 && (v >> (8 * n - 1) & 1))
                v |= ~uint64_t(0) << (8 * n);
            field = T(v);
        }
        at += n;
    }

    // Bytes written on save and passed over on load (reserved room, derived flags).
    void skip(const void* written, size_t n) {
        if (!fits(n)) return;
        if constexpr (M == StateWalkMode::Save) std::memcpy(data + at, written, n);
        at += n;
    }

    // Whether the walk ended exactly at the end of the blob.
    bool whole() const { return ok && at == size; }

  private:
    template <class U> static U byteswap(U v) {
        U r = 0;
        for (size_t i = 0; i < sizeof(U); ++i)
            r = U(r << 8 | ((v >> (8 * i)) & 0xFF));
        return r;
    }
    bool fits(size_t n) {
        if constexpr (M == StateWalkMode::Count) return true;
        if (ok && size - at >= n) return true;
        ok = false;
        return false;
    }
};

using StateCountWalk = StateWalkOf<StateWalkMode::Count>;
using StateSaveWalk = StateWalkOf<StateWalkMode::Save>;
using StateLoadWalk = StateWalkOf<StateWalkMode::Load>;

// The three directions of one walk function `fn(auto& w)`.
template <class Fn> size_t state_walk_count(Fn&& fn, uint32_t version) {
    StateCountWalk w;
    w.version = version;
    fn(w);
    return w.at;
}
template <class Fn> bool state_walk_save(Fn&& fn, void* out, size_t size, uint32_t version) {
    StateSaveWalk w;
    w.data = static_cast<uint8_t*>(out);
    w.size = size;
    w.version = version;
    fn(w);
    return w.ok;
}
// True when the walk took exactly the blob's bytes.
template <class Fn> bool state_walk_load(Fn&& fn, const void* in, size_t size, uint32_t version) {
    StateLoadWalk w;
    w.data = static_cast<const uint8_t*>(in);
    w.size = size;
    w.version = version;
    fn(w);
    return w.whole();
}
