#pragma once
// Class declarations of the network module.

namespace bh {

struct ISocket;
struct ISocketUser;
struct IBufferedSocket;
struct IBufferedSocketUser;
struct IListeningSocket;
struct IListeningSocketUser;
struct IStrmSocket;
struct IStrmSocketUser;
class SocketEventHandler;
class SocketEventThread;
class SocketEventState;
class TcpSocket;
class TcpListener;
struct ListenResult;
class BufferedStreamAdapter;
class ReadGateSocket;
class WorkerQueue;
class ScopedNetworkApplication;
struct IMessageSocket;
struct IMessageSocketUser;
struct IMultiPointMessageSocket;
struct IMultiPointMessageSocketUser;
class UdpSocket;
class ConnectedUdpSocket;
class UdpSendTuner;
class RateCounter;
class AddressRateLimiter;
class Resolver;
struct EchoResult;

}  // namespace bh
