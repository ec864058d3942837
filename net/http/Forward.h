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
struct HttpBodyFraming;
struct HttpReplyHead;
struct HttpRequestFault;
struct HttpRequestHead;
struct HttpServerSettings;
struct ReplyRequestFacts;

}  // namespace bh
