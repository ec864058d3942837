#!/usr/bin/env python3
"""Writes the text files of the standard site tree (the pages, their
version counters and settings, folder types and protections) below the
given folder; the pictures come from make_site_pictures.py. Run once and
commit the output:  tools/make_standard_site.py resources/files/sites/standard
"""
import os
import sys

TEMPLATE_PAGES = [
    "add", "add_feeds", "browse", "chat", "chat_help", "chat_message", "chat_user", "chat_whois", "comments",
    "create", "denied", "diff", "edit", "feedstatus", "footer", "format_guide", "format_guide_forum",
    "forum_settings", "h", "header", "history", "items", "layout", "log", "login", "login_ok", "logout", "media",
    "message", "new", "new_media", "new_media_2", "new_media_output", "not_found", "pagesel", "prelayout",
    "protection", "recommend", "register", "register_ok", "rules", "tags_view", "title", "topic_edit",
    "topic_list", "topic_not_found", "topic_post", "topic_reply", "topic_view", "upload", "user_levels",
]

# What each template page says when shown; the built-in templates place
# these texts around the page they render.
TEMPLATE_TEXTS = {
    "header": "",
    "footer": "Made with care. [url=/help]Help[/url] · [url=/help/format_guide]Formatting guide[/url]",
    "layout": "",
    "prelayout": "",
    "rules": "Be kind, stay on topic, and do not post what is not yours to share.",
    "denied": "You do not have access to this page. [url=/?login]Log in[/url] with an account that does.",
    "not_found": "There is no page here yet. Check the address, or go back to the [url=/]home page[/url].",
    "topic_not_found": "This topic does not exist or was removed.",
    "login": "Welcome back. Log in to write, comment and take part.",
    "login_ok": "You are logged in.",
    "logout": "You are logged out. See you soon.",
    "register": "Create an account to write pages and take part in the forum.",
    "register_ok": "Your account is ready. Welcome!",
    "format_guide": "Write [unproc][b]bold[/b][/unproc], [unproc][i]italic[/i][/unproc], "
                    "[unproc][url=/help]a link[/url][/unproc] and [unproc][img]/files/goose.jpg[/img][/unproc]. "
                    "The [url=/help/format_guide]formatting guide[/url] has the rest.",
    "format_guide_forum": "Write [unproc][b]bold[/b][/unproc], [unproc][i]italic[/i][/unproc], "
                          "[unproc][quote]a quote[/quote][/unproc] and [unproc][url=/help]a link[/url][/unproc]. "
                          "More in the [url=/help/format_guide]formatting guide[/url].",
    "chat_help": "Type a line and press Enter. /help lists the commands.",
}

HELP_TEXT = """How this site works, in short. Who may do what depends on each page's protection and on your level as a member.

[h]Reading[/h]
Use the links at the top to reach the [url=/]home page[/url], the [url=/forum]forum[/url], the [url=/files]files[/url] and this help. Some pages are only for members: [url=/login]log in[/url] to see them.

[h]Your account[/h]
[url=/register]Register[/url] with a name and a password; you are logged in at once. New members may write straight away, though some of their changes wait until a moderator approves them. Log out with the link at the top when you use a shared computer.

[h]Changing a page[/h]
Pages you may change show tools above the text. [b]Edit[/b] opens the text; say in a few words what you changed, then save. [b]History[/b] lists every saved version: open one to read it, compare two to see what changed, or make an older one current again. [b]Changes[/b] lists what happened lately below a page.

[h]New pages[/h]
[b]New page below[/b] asks for a title and a text and makes the page under the one you are on, named after the title. You can also start a page from pictures or other files: upload them first, then give the page a title, a description and tags.

[h]Files[/h]
The [url=/files]files[/url] area holds pictures and downloads. Upload one file or many at a time, and make folders to keep them in order. A file you upload may wait for a moderator before others see it. Show a picture in a page with [unproc][img]/files/name.jpg[/img][/unproc].

[h]Forum[/h]
Start a topic with [b]New topic[/b], answer with [b]Reply[/b]. You can edit your own posts for a while after writing them. Moderators approve waiting posts, pin important topics to the top and lock finished ones.

[h]Chat[/h]
The [url=/chat]chat[/url] shows who is here and what they say. Type a line and press Enter. [unproc]/msg name text[/unproc] writes to one person, [unproc]/whois name[/unproc] tells who someone is, and [unproc]/help[/unproc] lists the rest.

[h]Protection and levels[/h]
Each page has a protection that says who may read it, change it, upload to it or post in it; the pages below it inherit it unless they have their own. Members have levels, from guest and new member up to moderator, administrator and owner. Moderators may give a page another protection and give members a higher level inside one folder, such as their own home.

[h]Running the site[/h]
Administrators find the server's state, its log, the member list, bandwidth and the template pages under [url=/admin]administration[/url]. The texts around every page, such as the footer and the rules, are ordinary pages under [url=/template]/template[/url].

[h]Formatting[/h]
Text is written with a few simple tags in square brackets. The [url=/help/format_guide]formatting guide[/url] shows them all."""

FORMAT_GUIDE_TEXT = """Write plain text: a line break in the text is a line break on the page, and an empty line starts a new paragraph. Tags in square brackets add the rest; each one that opens must close with the same name after a slash.

[h]Text[/h]
[unproc][b]bold[/b][/unproc] gives [b]bold[/b]
[unproc][i]italic[/i][/unproc] gives [i]italic[/i]
[unproc][u]underlined[/u][/unproc] gives [u]underlined[/u]
[unproc][s]struck out[/s][/unproc] gives [s]struck out[/s]
[unproc][code]a = b[/code][/unproc] gives [code]a = b[/code]

[h]Headings and dividers[/h]
[unproc][h]A heading[/h][/unproc] starts a new part of the page.
[unproc][sep][/unproc] draws a line across.

[h]Links[/h]
[unproc][url=/help]the help page[/url][/unproc] gives [url=/help]the help page[/url]
[unproc][url]/forum[/url][/unproc] shows the address itself: [url]/forum[/url]
Links to other sites work the same way, with the whole address starting with https://.

[h]Pictures, sound and video[/h]
[unproc][img]/files/goose.jpg[/img][/unproc] shows a picture:
[img]/files/goose.jpg[/img]
[unproc][audio]/files/song.mp3[/audio][/unproc] and [unproc][video]/files/clip.mp4[/video][/unproc] play sound and video.
Upload the files first in the [url=/files]files[/url] area.

[h]Quotes and code[/h]
[unproc][quote]Someone else's words[/quote][/unproc] sets a quotation apart:
[quote]Someone else's words[/quote]
[unproc][codebox]several lines of code[/codebox][/unproc] keeps spacing and line breaks as typed.

[h]Showing the tags themselves[/h]
Text inside [b]unproc[/b] tags is shown exactly as written, tags and all: this guide uses them for every example."""

PAGES = {
    "": ("Welcome", "This is your new site. Edit this page to say what it is about.\n\n"
                    "[b]Get started:[/b] log in, then use Edit on any page. The [url=/forum]forum[/url] is open for "
                    "talk, [url=/files]files[/url] holds pictures and downloads, and [url=/help]help[/url] explains "
                    "the rest.\n\n[img]files/mountain boardwalk.jpg[/img]"),
    "chat": ("Chat", "[chat]"),
    "help": ("Help", HELP_TEXT),
    "help/format_guide": ("Formatting guide", FORMAT_GUIDE_TEXT),
    "reader": ("Reader", "News from the feeds this site follows appears here."),
    "users/newuser": ("$$newuser$$", "This is the home of $$newuser$$. Only $$newuser$$ can change it."),
    "users/newuser/chat": ("Chat with $$newuser$$", "[chat]"),
    "users/newuser/reader": ("Reader of $$newuser$$", "News from the feeds $$newuser$$ follows."),
}

TYPES = {
    "": "page", "chat": "page", "files": None, "forum": "forum", "help": "page", "help/format_guide": "page",
    "reader": "page", "template": "page", "users/newuser": "page", "users/newuser/chat": "page",
    "users/newuser/files": "files", "users/newuser/forum": "forum", "users/newuser/reader": "page",
}
PROTECTIONS = {
    "": "wiki", "chat": "chat", "forum": "forum", "help": "readonly", "template": "owner", "users": "readonly",
    "users/newuser": "userhome", "users/newuser/forum": "forum", "users/newuser/reader": "private",
}


def write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        f.write(text)


def page(root, folder, title, content):
    prefix = folder + "/" if folder else ""
    write(root, prefix + "0_page/1.txt", "time:1767225600\ntitle:%s\nuser:\n\n%s" % (title, content))
    write(root, prefix + "0_page/current.txt", "1")
    write(root, prefix + "0_page/highest.txt", "1")
    write(root, prefix + "0_page/settings.txt", "title:%s\n\n" % title)


def main():
    root = sys.argv[1]
    for folder, kind in TYPES.items():
        if kind:
            write(root, (folder + "/" if folder else "") + "0_type.txt", kind + "\n")
    for folder, protection in PROTECTIONS.items():
        write(root, (folder + "/" if folder else "") + "0_protection.txt", protection + "\n")
    for folder, (title, content) in PAGES.items():
        page(root, folder, title, content)
    page(root, "", *PAGES[""])
    for name in TEMPLATE_PAGES:
        write(root, "template/%s/0_type.txt" % name, "page\n")
        page(root, "template/" + name, name, TEMPLATE_TEXTS.get(name, ""))
    for forum in ("forum", "users/newuser/forum"):
        write(root, forum + "/0_forum/settings.txt", "name:Forum\ndescription:Questions, ideas and news.\n")
    write(root, "users/newuser/0_user_levels.txt", "$$newuser$$/mod\n")


if __name__ == "__main__":
    main()
