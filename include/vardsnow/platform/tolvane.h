// The settings-menu component, as offered through the host's GetInterface
// under the name "Tolvane". Only the position of AddChoiceEntry in the
// operation table matters; the other positions are placeholders.
#pragma once

#include <cstdint>

// Called by the component when the player picks a value; only `newValue`
// carries meaning.  [settings thread, atomic]
using ChoiceChangedFn = void (*)(int oldValue, int newValue, void* userData);

class TolvaneInterface {
public:
    virtual void Slot0() = 0;
    virtual void Slot1() = 0;
    virtual void Slot2() = 0;
    virtual void Slot3() = 0;
    virtual void Slot4() = 0;
    virtual void Slot5() = 0;
    virtual void Slot6() = 0;
    virtual void Slot7() = 0;
    virtual void Slot8() = 0;
    virtual void Slot9() = 0;
    virtual void Slot10() = 0;
    virtual void Slot11() = 0;
    virtual void Slot12() = 0;
    virtual void Slot13() = 0;
    virtual void Slot14() = 0;
    virtual void Slot15() = 0;
    virtual void Slot16() = 0;
    virtual void Slot17() = 0;
    virtual void Slot18() = 0;
    virtual void Slot19() = 0;
    virtual void Slot20() = 0;
    virtual void Slot21() = 0;
    virtual void Slot22() = 0;
    virtual void Slot23() = 0;
    virtual void Slot24() = 0;
    virtual void Slot25() = 0;
    virtual void Slot26() = 0;
    virtual void Slot27() = 0;
    virtual void Slot28() = 0;
    virtual void Slot29() = 0;
    virtual void Slot30() = 0;
    virtual void Slot31() = 0;
    virtual void Slot32() = 0;
    virtual void Slot33() = 0;
    virtual void Slot34() = 0;
    virtual void Slot35() = 0;
    virtual void Slot36() = 0;
    // labels[v] is the text key shown for value v; the component keeps the
    // pointers, so everything passed lives as long as the process.  [OnModLoad]
    /*37*/ virtual void* AddChoiceEntry(int page, const char* title, int initial, int minimum, int maximum,
                                        const char* const* labels, ChoiceChangedFn onChanged, void* userData) = 0;

protected:
    // Owned by its provider and never destroyed through this interface, so
    // the operation table has no destructor slots.
    ~TolvaneInterface() = default;
};

