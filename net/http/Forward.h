#pragma once
// Declarations of the HTTP server's classes and records.

namespace bh {

class ChunkedBodyDecoder;
class CompressionTable;
class ContentEncoder;
class HttpHeadScanner;
class HttpReplyWriter;
class HttpRequestReader;
struct CompressionSettings;
struct IHTTPRequestSocket;
struct IHTTPRequestSocketUser;
struct IHTTPServerSocket;
struct IHTTPServerSocketUser;
class HttpServer;
class HttpServerConnection;
struct HttpBodyFraming;
struct HttpReplyHead;
struct HttpRequestFault;
struct HttpRequestHead;
struct HttpServerSettings;
struct ReplyRequestFacts;

}  // namespace bh
