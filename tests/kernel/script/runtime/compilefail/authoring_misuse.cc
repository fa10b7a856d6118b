// Misuses of the script authoring form that must not compile. The build
// compiles this file once per case (SNIPPET=1..6, each expected to fail with
// its message) and once as it should be written (SNIPPET=0, which must
// compile), so a case cannot pass by failing for another reason.
#include "kernel/script/runtime/authoring.h"

namespace misuse {

struct Misuse : ScriptModule<Misuse> {};
struct Other : ScriptModule<Other> {};
const Misuse::Property<int32_t> kMine{"mine:integer", nullptr, nullptr};
const Other::Property<int32_t> kTheirs{"theirs:integer", nullptr, nullptr};
constexpr ScriptMessage<void(float, int32_t)> kHit{"Hit(damage:number,times:integer)"};

struct Choice : Misuse::Block<Choice> {
  SCRIPT_RESULT(int32_t);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_RETURN(3);
    SCRIPT_END;
  }
};

struct Root : Misuse::Block<Root> {
  SCRIPT_LOCAL(int32_t, count);
  int Body() {
    SCRIPT_BEGIN;
#if SNIPPET == 5
    // A wait inside a C++ switch: its resume label would be the inner switch's.
    switch (count.Get()) {
      case 1:
        SCRIPT_WAIT(1.0f);
        break;
    }
#endif
#if SNIPPET == 6
    // A block with a result entered as a state: nobody keeps its result.
    SCRIPT_ENTER_STATE(Choice);
#else
    SCRIPT_CALL_LATENT_FOR(count, Choice);
#endif
    SCRIPT_WAIT(1.0f);
    SCRIPT_END;
  }
  void OnHit(float, int32_t) {
#if SNIPPET == 1
    // One argument too few.
    Send(Self(), kHit, 1.0f);
#elif SNIPPET == 2
    // A text where the message declares a number.
    Send(Self(), kHit, "far", 2);
#elif SNIPPET == 4
    // A property of another module.
    Property(kTheirs) = 1;
#else
    Send(Self(), kHit, 3, 2);
    Property(kMine) = 1;
#endif
  }
  // Its parameters disagree with kHit.
  void OnHitTwice(int32_t, int32_t) {}
};

Script* Register() {
  return RegisterScriptModule<Misuse>(ScriptModuleHeader("Misuse", 0).Base("Entity"),
                                      {RootBlock<Root>(),
#if SNIPPET == 3
                                       On<&Root::OnHitTwice>(kHit)
#else
                                       On<&Root::OnHit>(kHit)
#endif
                                      });
}

}  // namespace misuse

extern Script* (*const g_misuseRegistration)() = &misuse::Register;
