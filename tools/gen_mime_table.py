#!/usr/bin/env python3
"""Writes files/types/MimeTable.inc: the MIME type of each file extension the
server knows, keyed by the HashName id of the extension (lower case, no dot).

The types come from the shared-mime-info glob list (Debian package
shared-mime-info, /usr/share/mime/globs2): each key takes the type of its
"*.key" glob. The fixed choices below win over the glob list: the common web
types, and keys for which the glob list offers several types or names a type
differently.

Usage: tools/gen_mime_table.py [globs2] > files/types/MimeTable.inc
"""
import collections
import sys

KEYS = """
123 32x 3ds 3g2 3ga 3gp 3gp2 3gpp 3gpp2 602 669 7z a a26 a78 aa aac aax abw ac3 ace adb adf ads
afm ag agb ai aif aifc aiff aiffc al alz amr amz ani anx ape apk appimage ar arj arw as asf asp
ass asx atom au automount avf avi aw awb awk axa axv bak bcpio bdf bdm bdmv bib bin blend
blender bmp bsdiff bz bz2 c cab cap cb7 cbl cbr cbt cbz cc ccmx cdf cdr cer cert cgb cgm chm
chrt cl class clpi cls cmake cob coffee cpi cpio cpp cr2 crdownload crl crt crw cs csh css csv
csvs cue cur cxx d dar dbf dbk dc dcl dcm dcr dds deb der desktop device di dia dib diff divx
djv djvu dmg dmp dng doc docbook docm docx dot dotm dotx dsl dtd dts dtshd dtx dv dvi dwg dxf e
egon eif el emf eml emp ent eps epsf epsi epub erl es etheme etx exe exr ez f f4a f4b f4v f90
f95 fb2 fds feature fig fits fl flac flatpak flatpakref flatpakrepo flc fli flv flw fm fo fodg
fodp fods fodt for fxm g3 gb gba gbc gbr gcode gcrd ged gedcom gem gen geojson gf gg gif gih
glade gml gmo gnc gnd gnucash gnumeric gnuplot go gp gpg gplt gpx gra gs gsf gsm gtar gv gvp gz
h h4 h5 hdf hdf4 hdf5 hfe hh hlp hp hpgl hpp hs htm html hwp hwt hxx ica icb icc icm icns ico
ics idl ief iff iges igs ilbm ime img imy ins iptables ipynb iso iso9660 it it87 j2c j2k jad
jar java jceks jks jng jnlp jp2 jpc jpe jpeg jpf jpg jpg2 jpgm jpm jpr jpx jrd js jsm json
jsonld k25 k7 kar karbon kdc kdelnk kexi kexic kexis kfo kil kino kml kmz kon kpm kpr kpt kra
ks ksp ktx kud kwd kwt la latex lbm ldif lha lhs lhz lnx log lrv lrz ltx lua lwo lwob lwp lws
ly lyx lz lz4 lzh lzma lzo m m15 m1u m2t m2ts m3u m3u8 m4 m4a m4b m4u m4v m7 mab magnet mak man
manifest markdown mbox md mdb mdi mdx me med meta4 metalink mgp mhtml mid midi mif minipsf mj2
mjp2 mjs mk mk3d mka mkd mkv ml mli mm mmf mml mng mo mo3 mobi moc mod mof moov mount mov movie
mp2 mp3 mp4 mpc mpe mpeg mpg mpga mpl mpls mpp mrl mrml mrw ms msi msod msx mtm mts mup mxf mxu
n64 nb nc nds nef nes nez nfo ngp not nsc nsv nzb o obj ocl oda odb odc odf odg odi odm odp ods
odt oga ogg ogm ogv ogx old oleo ooc opml oprc opus ora orf otc otf otg oth otp ots ott owl owx
oxps oxt p p10 p12 p65 p7b p7c p7m p7s p8 pack pak par2 part pas pat patch path pbm pcap pcd
pce pcf pcl pct pcx pdb pdc pdf pef pem perl pfa pfb pfx pgm pgn pgp php php3 php4 php5 phps
pict pict1 pict2 pk pkg pkipath pkr pl pla pln pls pm pm6 pmd png pnm pntg po pod por pot potm
potx ppam ppm pps ppsm ppsx ppt pptm pptx ppz pqa prc ps psd psf psflib psid psw pub pw pyc pyo
qif qml qmlproject qmltypes qp qt qti qtif qtl qtvr ra raf ram raml rar ras raw rax rb rdf rdfs
reg rej rgb rle rm rmj rmm rms rmvb rmx rnc rng roff rp rpm rs rss rt rtf rtx rv rvx rw2 s3m
sam sami sap sass sav scala scm scope scss sda sdc sdd sdp sds sdw service sfc sg sgb sgf sgi
sgl sgm sgml sh shape shar shn siag sid sig sik sit siv sk sk1 skr sldm sldx slice slk smaf smc
smd smf smi smil sml sms snap snd so socket spc spd spec spl spm spx sql sqsh sr2 src srf srt
ss ssa stc std sti stl stm stw sty sub sun sv sv4cpio sv4crc svg svgz svh swap swf swm sxc sxd
sxg sxi sxm sxw sylk t2t tar target taz tb2 tbz tbz2 tcl tex texi texinfo tga tgz theme
themepack tif tiff timer tk tlrz tlz tnef tnf toc torrent tpic tr trig ts tsv tta ttc ttf ttl
ttx twig txt txz tzo udeb ufraw ui uil ult unf uni unif url ustar uue v v64 vala vapi vb vcard
vcf vcs vct vda vhd vhdl viv vivo vlc vob voc vor vrm vrml vsd vsdm vsdx vss vssm vssx vst vstm
vstx vsw vtt wad wav wax wb1 wb2 wb3 wbmp wcm wdb webm webp wim wk1 wk3 wk4 wkdownload wks wma
wmf wml wmls wmv wmx woff woff2 wp wp4 wp5 wp6 wpd wpg wpl wpp wps wri wrl ws wsc wv wvc wvp
wvx wwf x3f xac xar xbel xbl xbm xcf xdgapp xht xhtml xi xla xlam xlc xld xlf xliff xll xlm xlr
xls xlsb xlsm xlsx xlt xltm xltx xlw xm xmf xmi xml xpi xpm xps xsd xsl xslfo xslt xspf xul xwd
xz yaml yml z z64 zabw zip zoo zsav zz
""".split()

FIXED = {
    "7z": "application/x-7z-compressed",
    "aac": "audio/aac",
    "aax": "audio/x-pn-audibleaudio",
    "apk": "application/vnd.android.package-archive",
    "appimage": "application/vnd.appimage",
    "ass": "text/x-ssa",
    "atom": "application/atom+xml",
    "bin": "application/x-saturn-rom",
    "bmp": "image/bmp",
    "c": "text/x-csrc",
    "cbr": "application/x-cbr",
    "css": "text/css",
    "csv": "text/csv",
    "djv": "image/vnd.djvu+multipage",
    "djvu": "image/vnd.djvu+multipage",
    "doc": "application/msword",
    "docx": "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "dot": "text/vnd.graphviz",
    "exe": "application/x-ms-dos-executable",
    "flac": "audio/flac",
    "gif": "image/gif",
    "gpg": "application/pgp-signature",
    "gz": "application/gzip",
    "htm": "text/html",
    "html": "text/html",
    "ico": "image/vnd.microsoft.icon",
    "ics": "text/calendar",
    "iso": "application/x-gamecube-rom",
    "jpe": "image/jpeg",
    "jpeg": "image/jpeg",
    "jpg": "image/jpeg",
    "jpx": "image/jpx",
    "js": "application/javascript",
    "json": "application/json",
    "kexi": "application/x-kexiproject-sqlite3",
    "m": "text/x-matlab",
    "m3u": "application/vnd.apple.mpegurl",
    "m3u8": "application/vnd.apple.mpegurl",
    "m4a": "audio/mp4",
    "m4v": "video/mp4",
    "magnet": "application/x-magnet",
    "md": "text/markdown",
    "mjs": "application/javascript",
    "mo": "text/x-modelica",
    "mp2": "video/mpeg",
    "mp3": "audio/mpeg",
    "mp4": "video/mp4",
    "msi": "application/x-msi",
    "odt": "application/vnd.oasis.opendocument.text",
    "oga": "audio/x-speex+ogg",
    "ogg": "video/x-theora+ogg",
    "ogv": "video/ogg",
    "opus": "audio/x-opus+ogg",
    "otf": "font/otf",
    "pcf": "application/x-cisco-vpn-settings",
    "pdb": "application/vnd.palm",
    "pdf": "application/pdf",
    "pgp": "application/pgp-signature",
    "php": "application/x-php",
    "pm": "application/x-pagemaker",
    "png": "image/png",
    "pot": "text/x-gettext-translation-template",
    "ppt": "application/vnd.ms-powerpoint",
    "pptx": "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "prc": "application/vnd.palm",
    "psf": "audio/x-psf",
    "qif": "image/x-quicktime",
    "rar": "application/vnd.rar",
    "rss": "application/rss+xml",
    "rtf": "application/rtf",
    "sdp": "application/sdp",
    "service": "text/x-systemd-unit",
    "sh": "application/x-shellscript",
    "smd": "application/x-genesis-rom",
    "smi": "application/x-sami",
    "spx": "audio/x-speex",
    "stl": "model/x.stl-ascii",
    "sub": "text/x-subviewer",
    "svg": "image/svg+xml",
    "svgz": "image/svg+xml-compressed",
    "tar": "application/x-tar",
    "tcl": "text/x-tcl",
    "tgz": "application/x-compressed-tar",
    "tif": "image/tiff",
    "tiff": "image/tiff",
    "tk": "text/x-tcl",
    "torrent": "application/x-bittorrent",
    "ts": "video/mp2t",
    "ttf": "font/ttf",
    "txt": "text/plain",
    "ui": "application/x-gtk-builder",
    "vcf": "text/vcard",
    "vst": "image/x-tga",
    "wad": "application/x-wii-wad",
    "wav": "audio/x-wav",
    "webm": "video/webm",
    "webp": "image/webp",
    "wks": "application/vnd.ms-works",
    "woff": "font/woff",
    "woff2": "font/woff",
    "xhtml": "application/xhtml+xml",
    "xlf": "application/x-xliff",
    "xliff": "application/x-xliff",
    "xls": "application/vnd.ms-excel",
    "xlsx": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "xml": "application/xml",
    "zip": "application/zip",
    "dc": "application/x-dc-rom",
    "3ds": "image/x-3ds",
    "mm": "text/x-troff-mm",
    "mod": "audio/x-mod",
    "mpl": "video/mp2t",
    "obj": "application/x-tgif",
    "vhd": "text/x-vhdl",
}


def hash_name(text):
    h = 5381
    for b in text.encode():
        if b >= 128:
            b -= 256
        h = (h * 33 + b) & 0xFFFFFFFF
    return h


def read_globs(path):
    types = collections.defaultdict(set)
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split(":")
            if len(fields) < 3:
                continue
            mime, pattern = fields[1], fields[2]
            if not pattern.startswith("*."):
                continue
            ext = pattern[2:]
            if any(c in ext for c in "*?[]"):
                continue
            types[ext.lower()].add(mime)
    return types


def main():
    globs = read_globs(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/mime/globs2")
    rows = []
    for key in KEYS:
        if key in FIXED:
            mime = FIXED[key]
        else:
            found = globs.get(key, set())
            if len(found) != 1:
                sys.exit(f"no single type for {key}: {sorted(found)}")
            mime = next(iter(found))
        rows.append((hash_name(key), key, mime))
    rows.sort()
    ids = [r[0] for r in rows]
    if len(set(ids)) != len(ids):
        sys.exit("two keys share an id")
    texts = sorted({r[2] for r in rows})
    index = {t: i for i, t in enumerate(texts)}
    out = sys.stdout
    out.write("// Generated by tools/gen_mime_table.py from the shared-mime-info glob list.\n")
    out.write("// Do not edit; run the generator again instead.\n")
    out.write(f"// {len(rows)} keys, {len(texts)} types.\n\n")
    out.write("constexpr const char* kMimeTypeTexts[] = {\n")
    for t in texts:
        out.write(f'    "{t}",\n')
    out.write("};\n\n")
    out.write("// Sorted by id: the HashName of the extension in lower case without its dot.\n")
    out.write("constexpr MimeRow kMimeRows[] = {\n")
    for h, key, mime in rows:
        out.write(f"    {{0x{h:08x}u, {index[mime]}}},  // {key}\n")
    out.write("};\n")


if __name__ == "__main__":
    main()
