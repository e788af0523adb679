// corvane_disc_probe: prints what the runtime sees in a disc image, one "key: value" per line.
//
//   corvane_disc_probe [--no-crc] [--ls DIR]... [--find PATH]... IMAGE
//
// IMAGE may be a cue sheet, a track file, a single image or a CHD. --ls lists a directory of the
// ISO 9660 file system ("" is the root), --find looks a file up the way the runtime does.
// Exit status: 0 when the image mounts, 1 when it does not, 2 on a usage error.
#include "media/disc/disc_identity.h"
#include "media/disc/disc_path_resolution.h"
#include "media/disc/iso_reader.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void print(const char* key, const std::string& value) {
    std::printf("%s: %s\n", key, value.c_str());
}

void print_entry(const char* key, const PS1::ISOFileEntry& e) {
    std::printf("%s: %s %u %u %s\n", key, e.name.c_str(), e.lba, e.size,
                e.is_directory ? "dir" : "file");
}

int usage(const std::string& problem = "") {
    if (!problem.empty()) std::fprintf(stderr, "corvane_disc_probe: %s\n", problem.c_str());
    std::fprintf(stderr,
                 "usage: corvane_disc_probe [--no-crc] [--ls DIR]... [--find PATH]... IMAGE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool crc = true;
    std::vector<std::string> listings, lookups;
    std::string image;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-crc") {
            crc = false;
        } else if (arg == "--ls" || arg == "--find") {
            if (i + 1 >= argc) return usage("option " + arg + " needs a value");
            (arg == "--ls" ? listings : lookups).push_back(argv[++i]);
        } else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
            return usage("unknown option " + arg);
        } else if (!image.empty()) {
            return usage("more than one image given (" + image + ", " + arg + ")");
        } else {
            image = arg;
        }
    }
    if (image.empty()) return usage("no image given");

    const CorvaneV4::DiscPathResolution res = CorvaneV4::resolve_disc_path(image);
    print("image", res.requested.string());
    print("mount", res.mount_path.string());
    print("data", res.data_path.string());
    print("via_cue", res.via_cue ? "1" : "0");
    print("cue_found", res.cue_found ? "1" : "0");
    print("cue_fallback", res.cue_fallback ? "1" : "0");
    if (!res.message.empty()) print("resolution", res.message);

    const CorvaneV4::DiscIdentity id = CorvaneV4::identify_disc(image, "", 0, false, crc, nullptr);
    print("mounted", id.toc_ok ? "1" : "0");
    print("iso_header", id.iso_header_found ? "1" : "0");
    print("volume_id", id.volume_id);
    print("serial", id.serial);
    print("region", id.region);
    if (id.crc_computed) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", id.image_crc32);
        print("crc32", hex);
    }
    if (!id.message.empty()) print("problem", id.message);
    if (!id.toc_ok) return 1;

    PS1::ISOReader reader;
    if (!reader.Open(res.mount_path.string())) return 1;
    print("tracks", std::to_string(id.track_count));
    print("leadout", std::to_string(id.leadout_lba));
    print("toc_sha256", id.toc_sha256);
    const std::string toc = CorvaneV4::disc_toc_text(reader);
    for (size_t start = 0; start < toc.size();) {
        const size_t end = toc.find('\n', start);
        print("toc", toc.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& dir : listings)
        for (const PS1::ISOFileEntry& e : reader.ListFiles(dir))
            print_entry("entry", e);
    int status = 0;
    for (const std::string& path : lookups) {
        PS1::ISOFileEntry e;
        if (reader.FindFile(path, e)) {
            print_entry("found", e);
        } else {
            print("missing", path);
            status = 1;
        }
    }
    return status;
}
