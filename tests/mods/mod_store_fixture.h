#pragma once
// A package store in a fresh temporary folder, filled from manifest texts written by tests.
#include "mods/mod_package_manager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

class ModStoreTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        store.set_root(dir() / "mods");
    }

    // Writes packages/<id>/<version>/manifest.toml: the identity lines, `targets`, then `body`.
    // The manifest must read cleanly (a scan would drop it without a word).
    void install(const std::string& id, const std::string& version, const std::string& body,
                 const std::string& targets = "[[target]]\ngame_id = \"*\"\n") {
        const std::string folder = "mods/packages/" + id + "/" + version + "/";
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
        write_file("mods/packages/" + id + "/" + version + "/" + name, bytes);
    }
    void rescan() {
        std::string error;
        ASSERT_TRUE(store.scan(&error)) << error;
    }

    CorvaneV4::ModPackageManager store;
};
