// The shared library exports the rkl_ interface and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <string>

namespace core_export_test {

namespace {

// Loads the library to look up chosen names, then reads its dynamic symbol table through nm, so a
// stray export fails the test even when nobody thought to list it here.
TEST(RastkitExports, OnlyTheInterfaceIsVisible) {
    void *lib = ::dlopen(RASTKIT_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    for (const char *name : {"rkl_open_r", "rkl_open_raw_w", "rkl_close", "rkl_get_line", "rkl_get_env",
                             "rkl_vax_ieee_dbl", "rkl_int_error", "rkl_debug", "rkl_register_memfile"}) {
        EXPECT_NE(::dlsym(lib, name), nullptr) << name;
    }
    // Internal routines stay inside even where they carry the prefix.
    for (const char *name : {"rkl_init_handle", "rkl_generic_getline", "raw_getline", "pcx_is_pcx"}) {
        EXPECT_EQ(::dlsym(lib, name), nullptr) << name;
    }
    ::dlclose(lib);

    const std::string command = std::string("nm -D --defined-only '") + RASTKIT_SO + "'";
    FILE *p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    int count = 0;
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::string s(line);
        // The name runs from the last space to just before the newline: "0 T rkl_close\n" has 14
        // characters with its last space at 3, so 14 - 3 - 2 = 9 characters are kept.
        const std::string symbol = s.substr(s.rfind(' ') + 1, s.size() - s.rfind(' ') - 2);
        if (symbol.rfind("RASTKIT_", 0) == 0) continue;  // the version node
        EXPECT_EQ(symbol.rfind("rkl_", 0), 0u) << symbol;
        ++count;
    }
    ::pclose(p);
    // If nm printed nothing, the loop would check nothing, so the count must show that real output
    // was read.
    EXPECT_GT(count, 50);
}

}  // namespace

}  // namespace core_export_test
