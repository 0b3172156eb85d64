#pragma once
// NetworkComponent: a component of a network object with remote calls and
// replicated state. Calls and replicated values are members, declared in the
// class; their ids are their order of declaration, so they are per component
// type and the same on every peer.
//
//   class Chat : public engine::net::NetworkComponent {
//    public:
//     ServerRpc<std::string> MessageToServer_ServerRpc{this, "MessageToServer_ServerRpc",
//                                                      &Chat::OnMessageToServer, RpcCaller::Any};
//     ClientRpc<std::string> Message_ClientRpc{this, "Message_ClientRpc", &Chat::OnMessage};
//     NetworkVariable<int32_t> lines{this, "lines"};
//    private:
//     void OnMessageToServer(const std::string& text, const RpcContext& rpc);  // rpc.senderClientId
//     void OnMessage(const std::string& text);
//   };
//   chat->MessageToServer_ServerRpc("hello");             // client -> host
//   Message_ClientRpc("hello");                           // host -> every client that sees it, and here
//   Message_ClientRpc.To({clientId}, "hello");            // host -> the listed clients
//
// A `..ServerRpc` runs on the host. It is refused unless the caller owns the
// object or the call is declared RpcCaller::Any; the host may call its own
// (sender 0) and the call then runs at once. A `..ClientRpc` may be called by
// the host only; it goes to the clients that can see the object and runs on
// the host itself at once when the host is among the targets. The body may
// take a trailing `const RpcContext&` to learn the sender.
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/net/transport.h"
#include "platform/net/wire.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

namespace engine::net {

class NetworkObject;
class NetworkManager;
class NetworkComponent;
class NetworkVariableBase;
template <class T>
class NetworkVariable;
template <class T>
class NetworkList;
enum class NetworkWritePermission : uint8_t;

// The host's client id.
constexpr uint64_t kServerClientId = 0;

struct RpcContext {
  uint64_t senderClientId = kServerClientId;
};

enum class RpcCaller { Owner, Any };

class RpcBase {
 public:
  RpcBase(const RpcBase&) = delete;
  RpcBase& operator=(const RpcBase&) = delete;
  virtual ~RpcBase() = default;

  const std::string& name() const { return name_; }
  uint32_t id() const { return id_; }
  bool isServerRpc() const { return server_; }
  RpcCaller caller() const { return caller_; }
  NetworkComponent& component() const { return *owner_; }

  // Reads the arguments (the whole rest of the message) and runs the body.
  // False, with nothing run, when they are malformed.
  virtual bool Dispatch(WireReader& args, const RpcContext& context) = 0;

 protected:
  RpcBase(NetworkComponent* owner, std::string name, bool server, RpcCaller caller);

  // Server calls: checks the call may go now. `runHere` is set on the host.
  bool PrepareServerCall(bool& runHere) const;
  // Client calls: checks this peer is the host and the object is spawned.
  bool PrepareClientCall() const;
  void WriteHeader(WireWriter& w) const;
  void SendToHost(std::span<const uint8_t> message) const;
  // Queues the message for the clients that can see the object (all, or the
  // listed ones); true when the host itself is among the targets.
  bool SendToClients(std::span<const uint8_t> message, const std::vector<uint64_t>* targets) const;

 private:
  NetworkComponent* owner_;
  std::string name_;
  uint32_t id_ = 0;
  bool server_;
  RpcCaller caller_;
};

namespace detail {
template <class C, class Body, class... Args>
void InvokeRpcBody(C* self, const Body& body, std::tuple<Args...>& args, const RpcContext& context) {
  std::apply(
      [&](Args&... xs) {
        if constexpr (std::is_invocable_v<const Body&, C*, Args&..., const RpcContext&>) {
          std::invoke(body, self, xs..., context);
        } else {
          static_assert(std::is_invocable_v<const Body&, C*, Args&...>,
                        "a remote call's body takes the call's arguments, optionally followed by const RpcContext&");
          std::invoke(body, self, xs...);
        }
      },
      args);
}

template <class... Args>
bool ReadRpcArgs(WireReader& r, std::tuple<Args...>& args) {
  bool ok = std::apply([&](Args&... xs) { return (r.Read(xs) && ...); }, args);
  return ok && r.ok() && r.AtEnd();
}
}  // namespace detail

template <class... Args>
class ServerRpc final : public RpcBase {
 public:
  template <class C, class Body>
  ServerRpc(C* self, std::string name, Body body, RpcCaller caller = RpcCaller::Owner)
      : RpcBase(self, std::move(name), true, caller) {
    run_ = [self, body](std::tuple<Args...>& args, const RpcContext& context) {
      detail::InvokeRpcBody(self, body, args, context);
    };
  }

  void operator()(const Args&... args) {
    bool runHere = false;
    if (!PrepareServerCall(runHere)) return;
    if (runHere) {
      std::tuple<Args...> copy(args...);
      run_(copy, RpcContext{kServerClientId});
      return;
    }
    std::vector<uint8_t> message;
    WireWriter w(message);
    WriteHeader(w);
    (w.Write(args), ...);
    SendToHost(message);
  }

  bool Dispatch(WireReader& r, const RpcContext& context) override {
    std::tuple<Args...> args;
    if (!detail::ReadRpcArgs(r, args)) return false;
    run_(args, context);
    return true;
  }

 private:
  std::function<void(std::tuple<Args...>&, const RpcContext&)> run_;
};

template <class... Args>
class ClientRpc final : public RpcBase {
 public:
  template <class C, class Body>
  ClientRpc(C* self, std::string name, Body body) : RpcBase(self, std::move(name), false, RpcCaller::Owner) {
    run_ = [self, body](std::tuple<Args...>& args, const RpcContext& context) {
      detail::InvokeRpcBody(self, body, args, context);
    };
  }

  // To every client that can see the object, the host included.
  void operator()(const Args&... args) { Call(nullptr, args...); }
  // To the listed clients that can see the object.
  void To(const std::vector<uint64_t>& clientIds, const Args&... args) { Call(&clientIds, args...); }

  bool Dispatch(WireReader& r, const RpcContext& context) override {
    std::tuple<Args...> args;
    if (!detail::ReadRpcArgs(r, args)) return false;
    run_(args, context);
    return true;
  }

 private:
  void Call(const std::vector<uint64_t>* targets, const Args&... args) {
    if (!PrepareClientCall()) return;
    std::vector<uint8_t> message;
    WireWriter w(message);
    WriteHeader(w);
    (w.Write(args), ...);
    if (SendToClients(message, targets)) {
      std::tuple<Args...> copy(args...);
      run_(copy, RpcContext{kServerClientId});
    }
  }

  std::function<void(std::tuple<Args...>&, const RpcContext&)> run_;
};

class NetworkComponent : public Component {
 public:
  template <class... Args>
  using ServerRpc = net::ServerRpc<Args...>;
  template <class... Args>
  using ClientRpc = net::ClientRpc<Args...>;
  using RpcContext = net::RpcContext;
  using RpcCaller = net::RpcCaller;
  template <class T>
  using NetworkVariable = net::NetworkVariable<T>;
  template <class T>
  using NetworkList = net::NetworkList<T>;
  using NetworkWritePermission = net::NetworkWritePermission;

  NetworkComponent() = default;
  // Calls and replicated values point at their component: never copied.
  NetworkComponent(const NetworkComponent&) = delete;
  NetworkComponent& operator=(const NetworkComponent&) = delete;
  ~NetworkComponent() override;

  // The network object this component belongs to (on this object or a parent).
  NetworkObject* networkObject() const;
  // The manager that spawned the object, else the current one.
  NetworkManager* networkManager() const;
  bool IsSpawned() const;
  // This peer runs as host (the host is also a client).
  bool IsServer() const;
  bool IsHost() const { return IsServer(); }
  bool IsClient() const;
  bool IsOwner() const;
  bool IsOwnedByServer() const;
  bool IsLocalPlayer() const;
  uint64_t OwnerClientId() const;
  uint64_t NetworkObjectId() const;
  uint64_t LocalClientId() const;

  // Network hooks, called after the component's replicated state is in place.
  virtual void OnNetworkSpawn() {}
  virtual void OnNetworkDespawn() {}
  // On this peer: it became, or stopped being, the owner.
  virtual void OnGainedOwnership() {}
  virtual void OnLostOwnership() {}
  // On every peer that has the object.
  virtual void OnOwnershipChanged(uint64_t previousOwner, uint64_t newOwner) {
    (void)previousOwner;
    (void)newOwner;
  }

  const std::vector<RpcBase*>& rpcs() const { return rpcs_; }
  const std::vector<NetworkVariableBase*>& variables() const { return variables_; }
  // Position among its network object's components.
  uint32_t networkIndex() const { return index_; }

 protected:
  // Platform components with messages of their own (transform sync): data
  // sent with SendComponentData arrives here (bounds-checked by the reader).
  virtual bool OnComponentData(WireReader& data, uint64_t senderClientId, Channel channel) {
    (void)data;
    (void)senderClientId;
    (void)channel;
    return false;
  }
  // Called in the network send phase for spawned components that asked for it.
  virtual void OnNetworkSend() {}
  void RequestSendHook() { wantsSendHook_ = true; }
  // Host: to the clients that see the object (all, or all but one); a client: to the host.
  void SendComponentData(Channel channel, std::span<const uint8_t> data, uint64_t exceptClientId = UINT64_MAX);

 private:
  friend class RpcBase;
  friend class NetworkVariableBase;
  friend class NetworkObject;
  friend class NetworkManager;

  std::vector<RpcBase*> rpcs_;
  std::vector<NetworkVariableBase*> variables_;
  mutable Ref<NetworkObject> object_;
  uint32_t index_ = 0;
  bool wantsSendHook_ = false;
};

}  // namespace engine::net
