#pragma once
// The property keys, message ids and type ids of the web front, the router, the page handlers and the site model, each defined once
// (HashName of its word where the word is known, quoted after it). Groups
// name the objects that use them. Ids shared by several owners sit in
// `ids` in the table of the lowest module that uses them; the tables of
// the modules below are included, so every id of this module and the ones
// below is reachable from here. A test checks that no value is defined
// twice and that no id literal is defined outside these tables.
#include <cstdint>

#include "net/NetIds.h"

namespace bh::ids {

// web/front, services/acme: reload message.
inline constexpr uint32_t kMsgReload = 0x192be55cu;  // "reload"
// web/front, services/acme: the site's certificate status.
inline constexpr uint32_t kAcmeStatus = 0x781dc39eu;  // "acme_status"
// web/front, web/library (read as "the site uses https"): the site's certificate.
inline constexpr uint32_t kCurrentCertPem = 0x4c401e16u;  // "current_cert_pem"
// web/front, web/access/UserRecord: a user level's id.
inline constexpr uint32_t kMsgLevelId = 0x717acd6au;  // "levelid"
// web/front, web/access/UserRecord: a user level's name.
inline constexpr uint32_t kMsgLevelName = 0xbb668f7eu;  // "levelname"
// web/front/ForwardedFor, services/acme, app/startup/UpdateCheck: the route's second address-family preference.
inline constexpr uint32_t kRouteIpMode = 0x0e2bf5f7u;
// web/front/ForwardedFor, web/pages/PageHistoryHandlers: the request meter.
inline constexpr uint32_t kStOther = 0x645d8a0du;  // "st_other"
// web/front/SiteFrontStatus.
inline constexpr uint32_t kReady = 0x1046f5dau;  // "ready"
// web/front/SiteFrontStatus.
inline constexpr uint32_t kNotLoading = 0xf237f653u;  // "not_loading"
// web/front/SiteFrontStatus, services/ddns: whether a site takes part in the address check.
inline constexpr uint32_t kMsgDdnsTakesPart = 0xa18ac6edu;
// web/front/SiteFrontStatus, web/library, services/acme: the site's short error status.
inline constexpr uint32_t kSiteError = 0xbfe70fbcu;
// web/front/SiteFrontStatus: the all-is-well flag.
inline constexpr uint32_t kIsPendingStatus = 0x8d2e83c8u;  // "is_pending_status"
// web/front/SiteFrontStatus: the port mapping status.
inline constexpr uint32_t kPortsStatus = 0xf280c080u;  // "ports_status"
// web/front/SiteFrontStatus: the site's HTTP port.
inline constexpr uint32_t kHttpPort = 0x401aa089u;  // "http_port"
// web/front/SiteFrontStatus: the site's address-family choice.
inline constexpr uint32_t kIpmode = 0x04f51203u;  // "ipmode"
// web/front/SiteFrontStatus: the site's listen entries.
inline constexpr uint32_t kListenEntries = 0xbea4eaadu;  // "listen_entries"
// web/front/SiteFrontStatus: the site's status text.
inline constexpr uint32_t kStatus = 0x1c8a8d49u;  // "status"
// web/front/UrlRouter, services/acme: an http-01 challenge request for the ACME client.
inline constexpr uint32_t kMsgAcmeChallenge = 0xc14d841fu;
// web/library, web/site/pagedb/TagIndex.
inline constexpr uint32_t kTime = 0x7c9e7894u;  // "time"
// web/render/markup/MarkupPassTags: the site's own tags.
inline constexpr uint32_t kCustomHtml = 0x1e882cf4u;  // "custom_html"
// web/pages/PageViewHandler: the page view meter.
inline constexpr uint32_t kStPageview = 0x624e9283u;  // "st_pageview"

}  // namespace bh::ids

// web/library: keys a library node saves and counts as a change, read by no
// code of the site model.
namespace bh::library {
inline constexpr uint32_t kPieces = 0x14c5ecfeu;  // "pieces"
// No known word.
inline constexpr uint32_t kSavedOnlyKey1 = 0xb605ea11u;
inline constexpr uint32_t kSavedOnlyKey2 = 0xcb9e7c5cu;
}  // namespace bh::library

// app/settings/StorageFolder, web/library: the settings entry that receives the
// storage folder in portable mode; a library node saves it too.
namespace bh {
inline constexpr uint32_t kStorageFolderSettingKey = 0xf7700810u;
}  // namespace bh

// web/site/library/LibraryKeys
namespace bh::library {
inline constexpr uint32_t kRescanPending = 0xFA4452E7u;
inline constexpr uint32_t kEffectiveType = 0x29538d75u;
inline constexpr uint32_t kCompletePieces = 0x1bf4e5b6u;
inline constexpr uint32_t kPieceSize = 0xaea73045u;
inline constexpr uint32_t kLastPieceSize = 0xbaf57ed8u;
inline constexpr uint32_t kFileFlag = 0x2b6ade53u;
inline constexpr uint32_t kInnerScanWaiting = 0x2b1baab9u;
}  // namespace bh::library

// web/access/Captchas
namespace bh {
inline constexpr uint32_t kCaptchaKeyId = 0x159AF916u;
inline constexpr uint32_t kUsedCaptchaTokensId = 0x9F7BD598u;
}  // namespace bh

// web/site/pagedb/TagIndex
namespace bh {
inline constexpr uint32_t kTypePageDbEntry = 0xddbfc83au;
inline constexpr uint32_t kTypePageDbSite = 0x7b1ceb9du;
}  // namespace bh

// web/front/FrontKeys
namespace bh::front {
// Of the site object.
inline constexpr uint32_t kServerSettings = 0x76d9278cu;  // map: the site's server.txt over the server-wide one
inline constexpr uint32_t kSslRedir = 0xc709a76cu;        // bool: plain HTTP goes to HTTPS
// Of a visitor's session object.
inline constexpr uint32_t kPushCookie = 0xeb553c3eu;  // bool: send the cookie with the next reply
inline constexpr uint32_t kReadySince = 0xb24ba5b7u;
inline constexpr uint32_t kDdnsStatus4 = 0xf6e5c425u;
inline constexpr uint32_t kDdnsStatus6 = 0xf6e5c427u;
// Told to the dynamic-DNS service when a site starts.
inline constexpr uint32_t kMsgDdnsRefresh = 0x3e3db654u;
inline constexpr uint32_t kMsgEnumLevels = 0xae9ebb24u;
inline constexpr uint32_t kMsgFeedsUpdate = 0x5b72daceu;
inline constexpr uint32_t kMsgFeedsAdd = 0xe1ff28b4u;
inline constexpr uint32_t kMsgChatsUpdate = 0x904badfau;
inline constexpr uint32_t kMsgPrefixForViewer = 0x73cb5666u;
inline constexpr uint32_t kMsgPrefixForPath = 0x06ee70deu;
inline constexpr uint32_t kMsgPrefixesOfUser = 0x6f83432au;
inline constexpr uint32_t kMsgAllPrefixes = 0x320ada5fu;
}  // namespace bh::front

// web/front/PageHandlerTypes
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
}  // namespace bh::page_type

// web/front/PageHandlerTypes
namespace bh::page_prop {
inline constexpr uint32_t kCreateFlag = 0x134d53b3u;             // int32 1 for "create"
}  // namespace bh::page_prop

// web/front/SiteChildren
namespace bh {
inline constexpr uint32_t kTypeSession = 0x8c23ce89u;  // a visitor's session
inline constexpr uint32_t kTypeUrlRouter = 0x65a0a811u;
// The visit of a tagged page: [site name and page segments, tags, time].
inline constexpr uint32_t kMsgTagVisit = 0x10c35e95u;
// Set when something of the session must be stored again.
inline constexpr uint32_t kSessionNeedSave = 0x8483c08fu;
}  // namespace bh

// web/front/UrlRouter
namespace bh {
}  // namespace bh
