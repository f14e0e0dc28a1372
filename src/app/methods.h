#pragma once
// The one table of methods the page may call. The shell only ever sees this: a method name and a
// JSON array of arguments in, a JSON text or an error text out.
//
// Each line of the table names a method, its guard and its function. The table runs the guard
// before anything else, then counts the arguments, then decodes them by the parameter types; only
// then the method's own validation runs. What the guard hands the method depends on the method's
// first parameter:
//   (nothing)            guard none: the method looks after itself (Logout)
//   Store&               guard store: the store, held for the whole call
//   const Caller&        guard login or admin: a copy of the signed-in user and the store
//   const SessionUser&   guard login or admin, the store not held: methods that wait on a dialog
//                        or replace the store themselves
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/app.h"
#include "base/result.h"

namespace domus {

enum class Guard { none, store, login, admin };

inline constexpr const char* kArgumentCount = "参数个数不正确";

namespace bound {

template <class M>
struct Traits;
template <class R, class... A>
struct Traits<R (App::*)(A...)> {
  using Return = R;
  using Params = std::tuple<std::decay_t<A>...>;
};

template <class Tuple>
struct FirstOf {
  using type = void;
};
template <class F, class... A>
struct FirstOf<std::tuple<F, A...>> {
  using type = F;
};

template <class T>
inline constexpr bool kIsHandover =
    std::is_same_v<T, Store> || std::is_same_v<T, Caller> || std::is_same_v<T, SessionUser>;

// The method's parameters the page supplies: all of them but what the guard hands over.
template <class Tuple, bool Skip = kIsHandover<typename FirstOf<Tuple>::type>>
struct PageParams {
  using type = Tuple;
};
template <class F, class... A>
struct PageParams<std::tuple<F, A...>, true> {
  using type = std::tuple<A...>;
};

template <auto M>
using Return = typename Traits<decltype(M)>::Return;
template <auto M>
using Handover = typename FirstOf<typename Traits<decltype(M)>::Params>::type;
template <auto M>
using Arguments = typename PageParams<typename Traits<decltype(M)>::Params>::type;

// Whether a guard can hand over what the method's first parameter asks for.
template <Guard G, class H>
inline constexpr bool kFits = G == Guard::none    ? !kIsHandover<H>
                              : G == Guard::store ? std::is_same_v<H, Store>
                                                  : std::is_same_v<H, Caller> || std::is_same_v<H, SessionUser>;

// Runs guard G and calls body with what the method asks for; a failed guard is the call's answer.
template <Guard G, class H, class R, class Body>
R guarded(const App& app, Body&& body) {
  static_assert(kFits<G, H>, "the guard cannot hand over what the method's first parameter asks for");
  if constexpr (G == Guard::none) {
    return body();
  } else if constexpr (G == Guard::store) {
    auto lease = app.requireStore();
    if (!lease) return std::unexpected(lease.error());
    return body(**lease);
  } else {
    auto caller = G == Guard::admin ? app.requireAdmin() : app.requireLogin();
    if (!caller) return std::unexpected(caller.error());
    if constexpr (std::is_same_v<H, Caller>) {
      return body(*caller);
    } else {
      SessionUser user;
      {
        Caller held = std::move(*caller);
        user = std::move(held.user);
      }  // the store is let go before the method runs
      return body(user);
    }
  }
}

// guarded() for a guard the method fits, a refusal otherwise: lets a caller choose the guard at run
// time without instantiating combinations that cannot be.
template <Guard G, class H, class R, class Body>
R guardedIfFits(const App& app, Body&& body) {
  if constexpr (kFits<G, H>) {
    return guarded<G, H, R>(app, std::forward<Body>(body));
  } else {
    return std::unexpected(Error{"接口不存在"});
  }
}

// One per method: the address identifies it in the table without naming its guard.
template <auto M>
inline constexpr char kTag = 0;

}  // namespace bound

class Methods {
 public:
  explicit Methods(App& app) : app_(app) {}

  // Calls the named method with a JSON array of arguments. Gives the result as JSON text ("null" for
  // methods that give nothing) or the error text the page shows. Never throws.
  Result<std::string> call(std::string_view name, std::string_view argsJson) const;

  // Calls a bound method with typed arguments through its guard in the table, as the page would
  // without the JSON. For tests and tools.
  template <auto M, class... V>
  bound::Return<M> run(V&&... values) const {
    using H = bound::Handover<M>;
    using R = bound::Return<M>;
    auto body = [&](auto&... handed) -> R { return (app_.*M)(handed..., std::forward<V>(values)...); };
    auto guard = guardOf(&bound::kTag<M>);
    if (!guard) return std::unexpected(Error{"接口不存在"});
    R out = std::unexpected(Error{"接口不存在"});
    [&]<Guard... G>(std::integer_sequence<Guard, G...>) {
      ((*guard == G ? (void)(out = bound::guardedIfFits<G, H, R>(app_, body)) : void()), ...);
    }
    (std::integer_sequence<Guard, Guard::none, Guard::store, Guard::login, Guard::admin>{});
    return out;
  }

  struct Listing {
    std::string name;
    Guard guard;
    size_t arguments;  // how many the page passes
  };
  // Every callable method, in table order.
  static const std::vector<Listing>& list();
  static const std::vector<std::string>& names();

 private:
  // The guard of the table line whose method has this tag; none for a method not in the table.
  static std::optional<Guard> guardOf(const void* tag);
  App& app_;
};

const char* guardName(Guard guard);

}  // namespace domus
