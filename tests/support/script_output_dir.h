#pragma once
// A directory of cases that a project script writes once per test process (named after the
// process, removed when it ends), for tests checked against independent Python models.
#include <filesystem>
#include <string>

class ScriptOutputDir {
  public:
    // Runs "python3 <script> <directory> <arguments>"; a failing run fails the current test.
    ScriptOutputDir(const std::string& tag, const std::string& script,
                    const std::string& arguments = "");
    ~ScriptOutputDir();
    ScriptOutputDir(const ScriptOutputDir&) = delete;
    ScriptOutputDir& operator=(const ScriptOutputDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};
