#pragma once
// The type ids under which the page handlers register with the "sites"
// service, and the property ids the router passes to them. The router makes
// handlers by these ids only; a subsystem that brings a handler registers
// its class under its id (web/handler/PageHandlerRegistration.h).
#include <cstdint>

#include "core/object/HashName.h"

namespace bh::page_type {

// System areas.
inline constexpr uint32_t kCaptchaImageHandler = 0x5af59c81u;
inline constexpr uint32_t kLoginPageHandler = 0x6868a1e6u;
inline constexpr uint32_t kLoginPostHandler = 0x14c58943u;
inline constexpr uint32_t kRemoteLoginPageHandler = 0x4cd62571u;
inline constexpr uint32_t kRemoteLoginPostHandler = 0x870fc0aeu;
inline constexpr uint32_t kLogoutHandler = 0x83bce587u;
inline constexpr uint32_t kRegisterPageHandler = 0xc81633b2u;
inline constexpr uint32_t kRegisterPostHandler = 0x374b8e8fu;
inline constexpr uint32_t kAdminPageHandler = 0x050a75b6u;
inline constexpr uint32_t kUserListHandler = 0x2d4519e7u;
inline constexpr uint32_t kUserAdminPageHandler = 0xffcc3dacu;
inline constexpr uint32_t kUserAdminPostHandler = 0xc02b4ac9u;
inline constexpr uint32_t kChatroomsAdminHandler = 0x0fd04ce4u;
inline constexpr uint32_t kFeedsStatusHandler = 0xc6606197u;
inline constexpr uint32_t kFeedsPostHandler = 0x5d48fe94u;
inline constexpr uint32_t kServerStatusPageHandler = 0x6df11d67u;
inline constexpr uint32_t kServerStatusPostHandler = 0x081ecc64u;
inline constexpr uint32_t kServerLogPageHandler = 0xa1968ee5u;
inline constexpr uint32_t kServerLogPostHandler = 0xe3077ea2u;
inline constexpr uint32_t kTemplateAdminPageHandler = 0x185930f3u;
inline constexpr uint32_t kTemplateAdminPostHandler = 0x86d8ab70u;
inline constexpr uint32_t kTemplateUpdatePageHandler = 0xcb496933u;
inline constexpr uint32_t kTemplateUpdatePostHandler = 0xc7b9cbb0u;
inline constexpr uint32_t kBandwidthEditPageHandler = 0xa8e37c87u;
inline constexpr uint32_t kBandwidthEditPostHandler = 0xf3787f84u;
inline constexpr uint32_t kBandwidthPageHandler = 0xbcd0e5c2u;
inline constexpr uint32_t kBandwidthPagePostHandler = 0xbb64fa9fu;

// Folder commands.
inline constexpr uint32_t kTagsViewHandler = 0x4ee0ac36u;
inline constexpr uint32_t kNewPageHandler = 0xdef83e77u;
inline constexpr uint32_t kUploadPageHandler = 0x448461f2u;
inline constexpr uint32_t kUploadPostHandler = 0x537e64cfu;
inline constexpr uint32_t kNewMediaPageHandler = 0x2bbea8f6u;
inline constexpr uint32_t kMediaUploadPostHandler = 0x84326a53u;
inline constexpr uint32_t kTypePageHandler = 0x31279f2fu;
inline constexpr uint32_t kTypePostHandler = 0x05a7632cu;
inline constexpr uint32_t kProtectionPageHandler = 0xddec6714u;
inline constexpr uint32_t kProtectionPostHandler = 0x4895ad31u;
inline constexpr uint32_t kUserLevelsPageHandler = 0x56a1519fu;
inline constexpr uint32_t kUserLevelsPostHandler = 0xf308ab9cu;
inline constexpr uint32_t kLogPageHandler = 0xb4e16f2fu;
inline constexpr uint32_t kFileCommandsPostHandler = 0xc3415550u;

// Page commands.
inline constexpr uint32_t kChatPageHandler = 0x2b40d7f4u;
inline constexpr uint32_t kFeedKeyHandler = 0xde5e3689u;
inline constexpr uint32_t kFeedOutputHandler = 0x77a9ad61u;
inline constexpr uint32_t kEditPageHandler = 0x194aef53u;
inline constexpr uint32_t kEditPostHandler = 0xd91c05d0u;
inline constexpr uint32_t kPageHistoryHandler = 0xb2edff46u;
inline constexpr uint32_t kPageHistoryPostHandler = 0xe528e2a3u;
inline constexpr uint32_t kPageDiffHandler = 0x18393ac6u;
inline constexpr uint32_t kPurgeHistoryHandler = 0x661fa6b0u;
inline constexpr uint32_t kPurgeHistoryPostHandler = 0x57bbb24du;
inline constexpr uint32_t kUserHomePostHandler = 0x05bf3625u;
inline constexpr uint32_t kPageViewHandler = 0x418ebb88u;

// Forums.
inline constexpr uint32_t kCreateForumPageHandler = 0x73ca1f49u;
inline constexpr uint32_t kForumSettingsPageHandler = 0xb49ef066u;
inline constexpr uint32_t kTopicCreatePageHandler = 0x5741023fu;
inline constexpr uint32_t kTopicListPageHandler = 0x75581e67u;
inline constexpr uint32_t kCreateForumPostHandler = 0xdb3a4986u;
inline constexpr uint32_t kForumSettingsPostHandler = 0xf37a67c3u;
inline constexpr uint32_t kTopicCreatePostHandler = 0x9335203cu;
inline constexpr uint32_t kTopicListPostHandler = 0xdbfd6d64u;
inline constexpr uint32_t kMessageEditPageHandler = 0x5b775b31u;
inline constexpr uint32_t kReplyPageHandler = 0xa0960a77u;
inline constexpr uint32_t kReplyEditPage = 0x7ba6799du;  // no class is registered under it
inline constexpr uint32_t kTopicViewPageHandler = 0x83bb2766u;
inline constexpr uint32_t kMessageEditPostHandler = 0x0d86ce6eu;
inline constexpr uint32_t kReplyPostHandler = 0xb0d45374u;
inline constexpr uint32_t kReplyEditPost = 0xbc08a45au;  // no class is registered under it
inline constexpr uint32_t kTopicViewPostHandler = 0x3a29fec3u;

// File areas.
inline constexpr uint32_t kCreateDirectoryPageHandler = 0x08fb98b5u;
inline constexpr uint32_t kCreateDirectoryPostHandler = 0xdf645a72u;
inline constexpr uint32_t kFileBrowseHandler = 0x6cb05169u;
inline constexpr uint32_t kErrorReportReceiver = 0x7f92bf0fu;

// The reverse proxy's handler of one request.
inline constexpr uint32_t kProxyRequest = HashName("proxy_request");
static_assert(kProxyRequest == 0xa19be60fu);

}  // namespace bh::page_type

namespace bh::page_prop {

// Properties the router hands to the handlers it makes.
inline constexpr uint32_t kType = HashName("type");
inline constexpr uint32_t kProtection = HashName("protection");  // text
inline constexpr uint32_t kReqType = HashName("req_type");       // text: the folder type
inline constexpr uint32_t kPath = HashName("path");              // string list
inline constexpr uint32_t kTopicId = HashName("topic_id");       // text
inline constexpr uint32_t kCreateFlag = 0x134d53b3u;             // int32 1 for "create"
static_assert(kProtection == 0x1e806fecu && kReqType == 0x1e4dc2ceu && kTopicId == 0xf6edd690u);

}  // namespace bh::page_prop
