// The host's configuration stores, offered through GetInterface under the
// name "ZorvConfig". Values of every type travel as NUL-terminated text,
// addressed by section, then key. Positions count from 0. Every operation is
// called on the thread of whoever uses the Config, the plug-in or another
// module: [any module, any time]; the plug-in's own snow uses none.
#pragma once

class ZorvConfigInterface {
public:
    /*0*/ virtual void* CreateStore() = 0;                                                  // [any module, any time] a new store handle
    /*1*/ virtual void LoadStore(void* store, const char* name) = 0;                        // [any module, any time] what was last saved under name
    /*2*/ virtual void SaveStore(void* store, const char* name) = 0;                        // [any module, any time] make every written value persistent
    /*3*/ virtual const char* ReadValue(void* store, const char* section, const char* key) = 0;  // [any module, any time] "" when nothing is kept; may be freed by the next write
    /*4*/ virtual void WriteValue(void* store, const char* section, const char* key, const char* value) = 0;  // [any module, any time]

protected:
    // Owned by the host and never destroyed through this interface.
    ~ZorvConfigInterface() = default;
};

