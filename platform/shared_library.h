#pragma once
// Native shared libraries: loading, symbol lookup and the walk of a loaded library's exported
// names (its dynamic symbol table, in table order).
#include <functional>
#include <string>

namespace platform {

// The library's handle, or null with the loader's reason in `error`. Symbols resolve at once and
// stay private to the library.
void* library_open(const char* path, std::string* error = nullptr);
// The address of an exported symbol, null when the library does not define it.
void* library_symbol(void* handle, const char* name);
// Drops one reference; a null handle is ignored.
void library_close(void* handle);
// Calls `visit` with the name and address of every symbol the library defines, in the order of
// its dynamic symbol table. False when the library has no dynamic symbol table.
bool library_exports(void* handle, const std::function<void(const char*, void*)>& visit);
// The device and inode of the file a loaded library was mapped from; false when unknown.
bool library_file_identity(void* handle, unsigned long long* device, unsigned long long* inode);
// The path of the file behind an open descriptor, resolved to its final form; false when unknown
// or longer than `capacity` - 1.
bool fd_final_path(int fd, char* out, std::size_t capacity);

} // namespace platform
