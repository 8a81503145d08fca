// The database-level answers to SQLGetInfo numbers that the agent's property
// operation passes down.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "drv_pro9/agent.h"

namespace {

// One numeric answer. DB_GetInfo walks the table from the top and takes the first match, so the
// entries need no sorting, but a number listed twice would be answered by its first entry.
struct InfoValue {
    uint16_t info;
    uint32_t value;
};

// 32-bit answers by information number.
const InfoValue kValues[] = {
    // 0
    {0, 0},
    {1, 0},
    {3, 0},
    {4, 0},
    {5, 0},
    {22, 0},
    {53, 0},
    {54, 0},
    {55, 0},
    {58, 0},
    {62, 0},
    {69, 0},
    {71, 0},
    {76, 0},
    {78, 0},
    {80, 0},
    {83, 0},
    {84, 0},
    {85, 0},
    {86, 0},
    {92, 0},
    {97, 0},
    {98, 0},
    {99, 0},
    {100, 0},
    {102, 0},
    {104, 0},
    {108, 0},
    {109, 0},
    {110, 0},
    {112, 0},
    {114, 0},
    {117, 0},
    {119, 0},
    {120, 0},
    {121, 0},
    {123, 0},
    {124, 0},
    {127, 0},
    {128, 0},
    {129, 0},
    {130, 0},
    {131, 0},
    {133, 0},
    {135, 0},
    {136, 0},
    {137, 0},
    {138, 0},
    {139, 0},
    {140, 0},
    {142, 0},
    {149, 0},
    {156, 0},
    {157, 0},
    {159, 0},
    {166, 0},
    {10001, 0},
    {10022, 0},
    // 1
    {9, 1},
    {12, 1},
    {23, 1},
    {24, 1},
    {75, 1},
    {116, 1},
    {118, 1},
    {141, 1},
    {143, 1},
    {152, 1},
    {154, 1},
    {163, 1},
    // 2, 3, 4, 7, 11, 15, 23, 31
    {15, 2},
    {46, 2},
    {74, 2},
    {153, 2},
    {10021, 2},
    {48, 3},
    {88, 3},
    {96, 3},
    {134, 3},
    {148, 3},
    {170, 3},
    {28, 4},
    {93, 4},
    {51, 7},
    {155, 7},
    {172, 7},
    {43, 11},
    {72, 15},
    {81, 15},
    {165, 15},
    {164, 23},
    {79, 31},
    {91, 31},
    {95, 31},
    // 32 and up
    {30, 32},
    {31, 32},
    {32, 32},
    {33, 32},
    {34, 32},
    {35, 32},
    {10005, 32},
    {107, 33},
    {106, 50},
    {115, 51},
    {65003, 51},
    {169, 64},
    {82, 74},
    {161, 82},
    {8, 191},
    {101, 500},
    {105, 13100},
    // masks
    {49, 0x7ffb7f},
    {50, 0x57fff},
    {52, 0x19fff},
    {56, 0x3a1fd},
    {57, 0x28101},
    {59, 0x21fd},
    {60, 0x21fd},
    {61, 0x21fd},
    {63, 0x21fd},
    {64, 0x21fd},
    {65, 0x21fd},
    {68, 0x21fd},
    {66, 0x10101},
    {67, 0x38101},
    {70, 0x38101},
    {132, 0x3201},
    {144, 0x1e45},
    {145, 0x60fb},
    {146, 0x1e41},
    {147, 0x5083},
    {150, 0x1e4f},
    {151, 0x50eb},
    {158, 0x1f70},
    {160, 0x3e07},
    {162, 0x7df0},
    {167, 0x64f},
    {168, 0x508b},
};

// One text answer; the strings are literals, so the pointer handed out stays valid while the
// library is loaded.
struct InfoText {
    uint16_t info;
    const char* text;
};

// This table is searched before kValues: a number entered in both would be answered with its text
// and leave the numeric result unset.
const InfoText kTexts[] = {
    {2, " "},
    {7, "1.1"},
    {10, "03.50.0000"},
    {11, "N"},
    {19, "N"},
    {20, "N"},
    {36, "N"},
    {37, "N"},
    {90, "N"},
    {103, "N"},
    {10003, "N"},
    {13, "PROGRESS 11"},
    {14, "\\"},
    {18, "11.01.0000 11"},
    {21, "Y"},
    {27, "Y"},
    {38, "Y"},
    {73, "Y"},
    {87, "Y"},
    {111, "Y"},
    {113, "Y"},
    {10002, "Y"},
    {29, "\""},
    {39, "Owner"},
    {40, "Stored Procedure"},
    {45, "Table"},
    {77, "03.50"},
    {94, "-"},
    {41, ""},
    {42, ""},
    {89, ""},
    {10000, ""},
    // SQL_COLLATION_SEQ: no named collation.
    {10004, ""},
};

// The file name of the library this code is linked into.
const char* DriverFileName()
{
    // Worked out on the first call and then kept, so the pointer returned below remains valid for
    // later callers; C++ makes this initialisation safe between threads.
    static const std::string name = [] {
        Dl_info info;
        // dladdr returns 0 on failure; otherwise it names the object file that holds the address
        // of DB_GetInfo.
        if (dladdr(reinterpret_cast<void*>(&DB_GetInfo), &info) != 0 && info.dli_fname != nullptr) {
            const char* slash = strrchr(info.dli_fname, '/');
            std::string base = slash != nullptr ? slash + 1 : info.dli_fname;
            // Linked into a plain program, the code would get the program's name here, so a name
            // without ".so" gives way to the fixed one. "libx.so.1" passes.
            if (base.find(".so") != std::string::npos)
                return base;
        }
#if DRV_UNICODE
        return std::string("libkavrondelw.so");
#else
        return std::string("libkavrondel.so");
#endif
    }();
    return name.c_str();
}

}  // namespace

int DB_GetInfo(DB_Conn* db, uint32_t info, uint32_t* value, const char** text)
{
    // These two answers depend on the running process or the connection, so they are settled
    // before the fixed tables. Both output pointers may be null, and an answer writes to just one
    // of them; a caller who must know which has to preset both.
    if (info == SQL_DRIVER_NAME) {
        if (text != nullptr)
            *text = DriverFileName();
        return 0;
    }
    if (info == SQL_DATABASE_NAME) {
        // The name is the connection's own string, not a copy. Without a connection or a database
        // name the answer is an empty text, still a success.
        if (text != nullptr)
            *text = db != nullptr && db->database != nullptr ? db->database : "";
        return 0;
    }
    for (const InfoText& t : kTexts) {
        // The stored number is widened for the comparison, not the request cut down, so 0x10007
        // does not match entry 7.
        if (t.info == info) {
            if (text != nullptr)
                *text = t.text;
            return 0;
        }
    }
    for (const InfoValue& v : kValues) {
        if (v.info == info) {
            if (value != nullptr)
                *value = v.value;
            return 0;
        }
    }
    // A number in neither table leaves both outputs untouched.
    return ERR_IM001;
}
