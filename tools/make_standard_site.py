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
    "format_guide": "[b]bold[/b], [i]italic[/i], [url=/]links[/url] and [img]files/goose.jpg[/img] pictures.",
    "format_guide_forum": "Posts take [b]bold[/b], [i]italic[/i] and [url=/]links[/url].",
    "chat_help": "Type a message and press Enter. /me does an action.",
}

PAGES = {
    "": ("Welcome", "This is your new site. Edit this page to say what it is about.\n\n"
                    "[b]Get started:[/b] log in, then use Edit on any page. The [url=/forum]forum[/url] is open for "
                    "talk, [url=/files]files[/url] holds pictures and downloads, and [url=/help]help[/url] explains "
                    "the rest.\n\n[img]files/mountain boardwalk.jpg[/img]"),
    "chat": ("Chat", "[chat]"),
    "help": ("Help", "Every page can be edited by those allowed to. Use the links at the top of a page to edit it, "
                     "see its history or add a page below it. Formatting is explained in the "
                     "[url=/help/format_guide]formatting guide[/url]."),
    "help/format_guide": ("Formatting guide",
                          "[b]bold[/b] makes [b]bold[/b]; [i]italic[/i] makes [i]italic[/i].\n\n"
                          "[url=/help]link text[/url] makes a link.\n\n[img]/files/goose.jpg[/img] shows a picture."),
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
