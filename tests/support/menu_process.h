// The settings component in a test process. It is loaded only where a test
// wants it (dlopen before the plug-in starts, as on a phone), so its
// functions are reached by name.
#pragma once

#include "fresh_process.h"
#include "tolvane_testbed.h"

namespace testing_support {

struct Menu {
    int (*EntryCount)(int);
    bool (*FindEntry)(const char*, TolvaneEntry*);
    bool (*Choose)(const char*, int);
    const char* (*ValueText)(const TolvaneEntry*, int);
    bool (*ChooseText)(const char*, const char*);

    static Menu Load() {
        void* lib = LoadOrFail(TESTBED_MENU);
        return Menu{Function<int (*)(int)>(lib, "TolvaneEntryCount"),
                    Function<bool (*)(const char*, TolvaneEntry*)>(lib, "TolvaneFindEntry"),
                    Function<bool (*)(const char*, int)>(lib, "TolvaneChoose"),
                    Function<const char* (*)(const TolvaneEntry*, int)>(lib, "TolvaneValueText"),
                    Function<bool (*)(const char*, const char*)>(lib, "TolvaneChooseText")};
    }
};

}  // namespace testing_support
