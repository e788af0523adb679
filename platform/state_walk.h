#pragma once
// One description of a device's saved fields serves saving, loading and sizing: the device writes
// a single walk function that names each field in blob order, and the walk either stores the
// field into the blob, takes it from the blob, or only counts its bytes. Integers are
// little-endian whatever the host. `version` is the layout the blob has (on save, the device's
// newest), so a walk reads an older blob by testing it where fields were added or changed.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

struct StateWalk {
    uint8_t* out = nullptr;      // saving into this
    const uint8_t* in = nullptr; // loading from this
    size_t size = 0;             // bytes of the blob (ignored when only counting)
    size_t at = 0;               // bytes walked so far
    uint32_t version = 0;        // the layout being walked
    bool ok = true;              // false once a field ran past the end of the blob

    bool loading() const { return in != nullptr; }
    bool saving() const { return out != nullptr; }

    // Raw bytes, as they lie in memory (byte arrays and tables the blob keeps verbatim).
    void bytes(void* field, size_t n) {
        if ((out || in) && !fits(n)) return;
        if (out) std::memcpy(out + at, field, n);
        if (in) std::memcpy(field, in + at, n);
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
        if ((out || in) && !fits(n)) return;
        if (out) {
            U v = U(field);
            if constexpr (std::endian::native != std::endian::little) v = byteswap(v);
            std::memcpy(out + at, &v, n);
        }
        if (in) {
            U v;
            std::memcpy(&v, in + at, n);
            if constexpr (std::endian::native != std::endian::little) v = byteswap(v);
            field = T(v);
        }
        at += n;
    }
    template <class T, size_t N> void le_array(T (&fields)[N]) {
        for (T& f : fields)
            le(f);
    }

    // A field stored in `n` bytes (n <= sizeof(T)) whatever its own width: narrower or wider
    // stored forms of a field, sign-extended from `n` bytes on load when T is signed.
    template <class T> void le_as(T& field, size_t n) {
        static_assert(std::is_integral_v<T>);
        if ((out || in) && !fits(n)) return;
        if (out)
            for (size_t i = 0; i < n; ++i)
                out[at + i] = uint8_t(uint64_t(field) >> (8 * i));
        if (in) {
            uint64_t v = 0;
            for (size_t i = n; i-- > 0;)
                v = v << 8 | in[at + i];
            if (std::is_signed_v<T> && n < 8 && (v >> (8 * n - 1) & 1))
                v |= ~uint64_t(0) << (8 * n);
            field = T(v);
        }
        at += n;
    }

    // Bytes written on save and passed over on load (reserved room, derived flags).
    void skip(const void* written, size_t n) {
        if ((out || in) && !fits(n)) return;
        if (out) std::memcpy(out + at, written, n);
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
        if (ok && size - at >= n && at <= size) return true;
        ok = false;
        return false;
    }
};

// The three directions of one walk function `fn(StateWalk&)`.
template <class Fn> size_t state_walk_count(Fn&& fn, uint32_t version) {
    StateWalk w;
    w.version = version;
    fn(w);
    return w.at;
}
template <class Fn> bool state_walk_save(Fn&& fn, void* out, size_t size, uint32_t version) {
    StateWalk w;
    w.out = static_cast<uint8_t*>(out);
    w.size = size;
    w.version = version;
    fn(w);
    return w.ok;
}
// True when the walk took exactly the blob's bytes.
template <class Fn> bool state_walk_load(Fn&& fn, const void* in, size_t size, uint32_t version) {
    StateWalk w;
    w.in = static_cast<const uint8_t*>(in);
    w.size = size;
    w.version = version;
    fn(w);
    return w.whole();
}
