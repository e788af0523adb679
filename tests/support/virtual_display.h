#pragma once
// A private virtual X display (Xvfb) for programs that need a window: started on a free display
// number, DISPLAY pointed at it, stopped (and DISPLAY put back) when the object goes.
#include <string>
#include <sys/types.h>

class VirtualDisplay {
  public:
    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay();
    // Starts the server with one screen of the given size (WxHxDEPTH) and sets DISPLAY; false
    // with a reason when it cannot.
    bool start(std::string* error, const char* screen = "640x480x24");
    const std::string& name() const { return name_; }
    // The server's process, -1 before start(): its CPU use is part of what a present costs.
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
    // DISPLAY as it was before start(), put back when the server goes: a later case in the same
    // process must not find a display that no longer exists (SDL then leaves D-Bus allocations).
    bool had_display_ = false;
    std::string old_display_;
};
