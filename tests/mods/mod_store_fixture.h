#pragma once
// A package store in a fresh temporary folder, filled from manifest texts written by tests.
#include "mods/mod_package_manager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

// Manifest entries for tests.
inline std::string feature(const std::string& id, const std::string& name, bool on = false) {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + name +
           "\"\ndefault_enabled = " + (on ? "true" : "false") + "\n";
}

inline std::string integer_option(const std::string& feature, const std::string& id,
                                  const std::string& label, int64_t min, int64_t max,
                                  int64_t value) {
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + label +
           "\"\ntype = \"integer\"\nmin = " + std::to_string(min) +
           "\nmax = " + std::to_string(max) + "\ndefault = " + std::to_string(value) + "\n";
}

inline std::string requires_feature(const std::string& feature, const std::string& required,
                                    const std::string& option = "", const std::string& value = "") {
    std::string text = "[[constraint]]\nfeature = \"" + feature +
                       "\"\nkind = \"requires_feature\"\nrequires_feature = \"" + required + "\"\n";
    if (!option.empty())
        text += "requires_option = \"" + option + "\"\nrequires_value = \"" + value + "\"\n";
    return text;
}

class ModStoreTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        use_root("mods");
    }

    // Points the store at another (empty) root below the temporary folder.
    void use_root(const std::string& name) {
        root_name = name;
        store.set_root(dir() / name);
    }

    // Writes packages/<id>/<version>/manifest.toml: the identity lines, `targets`, then `body`.
    // The manifest must read cleanly (a scan would drop it without a word).
    void install(const std::string& id, const std::string& version, const std::string& body,
                 const std::string& targets = "[[target]]\ngame_id = \"*\"\n") {
        const std::string folder = root_name + "/packages/" + id + "/" + version + "/";
        write_file(folder + "manifest.toml",
                   "format_version = 5\nid = \"" + id + "\"\nversion = \"" + version +
                       "\"\nname = \"Package " + id + "\"\n\n" + targets + "\n" + body);
        CorvaneV4::ModPackage package;
        std::string error;
        EXPECT_TRUE(CorvaneV4::ModPackageManager::read_manifest(dir() / (folder + "manifest.toml"),
                                                                package, &error))
            << error;
    }
    // A payload file inside an installed package version's folder.
    void install_file(const std::string& id, const std::string& version, const std::string& name,
                      const std::string& bytes) {
        write_file(root_name + "/packages/" + id + "/" + version + "/" + name, bytes);
    }
    void rescan() {
        std::string error;
        ASSERT_TRUE(store.scan(&error)) << error;
    }

    CorvaneV4::ModPackageManager store;
    std::string root_name;
};
