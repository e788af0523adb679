#pragma once
// A private virtual X display (Xvfb) for programs that need a window: started on a free display
// number, DISPLAY pointed at it, stopped when the object goes.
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

  private:
    pid_t pid_ = -1;
    std::string name_;
};
