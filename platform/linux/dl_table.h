#pragma once
// A library's calls in a table filled at run time, so that the game starts without the library.

#include <dlfcn.h>

namespace platform::dl {

template <class Fn>
bool Find(void* lib, Fn*& fn, const char* name) {
    fn = reinterpret_cast<Fn*>(::dlsym(lib, name));
    return fn != nullptr;
}

// Opens soname and has fill(lib, table) find every call; the table is taken only whole. The
// library is never closed: what it started may outlive any caller.
template <class Table, class Fill>
bool Load(const char* soname, Table& table, Fill fill) {
    void* lib = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return false;
    Table found;
    if (!fill(lib, found)) return false;
    table = found;
    return true;
}

}  // namespace platform::dl

// For a table's X-macro list: "true KAVELO_DL_FIND(a) KAVELO_DL_FIND(b)" finds a, then b.
#define KAVELO_DL_FIND(name) && ::platform::dl::Find(lib, table.name, #name)
