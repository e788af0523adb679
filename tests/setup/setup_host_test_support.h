#pragma once
// Shared pieces of the setup host tests: a fixture that gives each test a temporary tree, a
// clean setup host state and an environment without any of the variables the setup host
// reads; and builders for the stand-ins (a project, a toolchain pack, fake programs).
#include "setup/setup_host_internal.h"

#include "tests/support/temp_dir.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

class SetupHostTest : public TempDirTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The temporary tree's path of a relative name.
    std::string at(const std::string& relative) const { return (dir() / relative).string(); }
    // Sets (or, for nullopt, unsets) a variable for this test only.
    void set_env(const char* name, std::optional<std::string> value);
    // A project the setup host accepts: marker, SDK script, game sources and a BIOS unit.
    void make_project(const std::string& relative, bool sources = true);
    // A toolchain pack whose tools are links to the installed ones; with python, its
    // interpreter is a link to the installed python3.
    void make_pack(const std::string& relative, bool python = false,
                   const std::string& version_json = "{\"version\": \"1.2.3\"}");
    // An executable shell script.
    void make_script(const std::string& relative, const std::string& body);
    // "Where this executable lives", for the discovery through the executable's folder.
    void place_executable(const std::string& relative);

    CodegenHostConfig config{}; // generic names, cmake target "psx-runtime", product "Product"

  private:
    std::map<std::string, std::optional<std::string>> saved_env_;
};

// The installed program a pack's tool links to (empty when absent).
std::string installed_tool(const char* name);
// Splits a ":"-separated list.
std::vector<std::string> split_list(const std::string& list);
