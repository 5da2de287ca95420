#!/usr/bin/python3
"""Seeds of the raster fuzz targets written by peer programs: netpbm,
ImageMagick, libtiff's tools, libjpeg's cjpeg and GDAL, from small pictures
made here (a few pixels a side, so that corpus replays stay quick). Every
depth, sample count, planar layout, tiling, compression and palette size the
peers write for a format the raster library reads goes to that format's
target; rastkit_open and the grid-file probes (xyz_grid) get every file, the
probes also GDAL's x y z grids; the strip decoders (tiff_codecs) get the
LZW and PackBits strips of the peers' TIFF files.

The pictures come from fixed formulas and a seeded generator, and the
peers' time stamps are fixed or left out, so that a second run writes the
same bytes. Files this script wrote before (peer_*) are replaced.

    /usr/bin/python3 fuzz/rastkit/peer_seeds.py   # writes fuzz/corpus/<target>/peer_*
"""
import glob
import os
import re
import struct
import subprocess
import sys
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PREFIX = "peer_"
# Sidecar files (.aux.xml) and GDAL's own time stamps left out.
ENV = dict(os.environ, GDAL_PAM_ENABLED="NO", TZ="UTC", SOURCE_DATE_EPOCH="0")

seeds = {}  # target -> {name: bytes}


def add(targets, name, data):
    for t in targets:
        seeds.setdefault(t, {})[PREFIX + name] = data


def run(*args, stdin=None):
    """Runs a peer in the scratch folder; its standard output as bytes.
    Files are named relative to the folder: some peers keep the name they
    were given (a TIFF file's document name), and the folder's own name
    changes from run to run."""
    scratch = Work.current.folder + os.sep
    args = [a.replace(scratch, "") for a in args]
    done = subprocess.run(args, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV,
                          cwd=scratch)
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(args), done.stderr.decode(errors="replace").strip()))
    return done.stdout


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ---- pictures -------------------------------------------------------------

def picture(w, h, channels, maxval, seed):
    """A smooth ramp with a seeded speckle: runs for the run-length and
    dictionary coders, and literals between them."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:h, 0:w]
    planes = []
    for c in range(channels):
        ramp = (x * (maxval // max(w - 1, 1)) + y * 7 * (c + 1)) % (maxval + 1)
        speckle = rng.integers(0, maxval + 1, size=(h, w))
        planes.append(np.where(rng.random((h, w)) < 0.2, speckle, ramp))
    return np.stack(planes, axis=-1)


def pnm_bytes(pix, maxval):
    """A binary PBM (maxval 1), PGM or PPM of pix (h x w x 1 or 3)."""
    h, w, channels = pix.shape
    if maxval == 1:
        rows = np.packbits((pix[:, :, 0] == 0).astype(np.uint8), axis=1)
        return b"P4\n%d %d\n" % (w, h) + rows.tobytes()
    magic = b"P5" if channels == 1 else b"P6"
    dtype = ">u2" if maxval > 255 else "u1"
    return magic + b"\n%d %d\n%d\n" % (w, h, maxval) + pix.astype(dtype).tobytes()


class Work:
    """The scratch folder the peers write into."""

    current = None

    def __init__(self, folder):
        self.folder = folder
        Work.current = self

    def path(self, name):
        return os.path.join(self.folder, name)

    def put(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)


# Bitmaps of every line layout the XBM writers make: one pixel, rows that
# end inside a byte and on one, rows wider than a text line, many rows.
XBM_SIZES = ("17x5", "8x3", "33x2", "1x1", "16x1", "64x20", "100x7", "9x40")


# ---- netpbm ---------------------------------------------------------------

def netpbm_seeds(w, src):
    bits, grey, rgb, grey16, rgb16, few = (src[k] for k in ("bits", "grey", "rgb", "grey16", "rgb16", "few"))
    # PNM: plain and raw, every maxval class.
    for name, path, maxval in (("bits", bits, None), ("grey", grey, None), ("rgb", rgb, None),
                               ("grey15", grey, 15), ("rgb16", rgb16, None), ("grey16", grey16, None),
                               ("grey256", grey, 256), ("rgb1", rgb, 1), ("grey2", grey, 2)):
        data = read(path) if maxval is None else run("pamdepth", str(maxval), path)
        ext = {"P1": "pbm", "P4": "pbm", "P2": "pgm", "P5": "pgm"}.get(data[:2].decode(), "ppm")
        add(["pnm"], "netpbm_%s_raw.%s" % (name, ext), data)
        add(["pnm"], "netpbm_%s_plain.%s" % (name, ext), run("pnmtopnm", "-plain", w.put("x.pnm", data)))
    add(["pnm"], "netpbm_pam_rgb.pam", run("pamtopam", stdin=read(rgb)))
    # XBM: X11 and X10, widths that end inside a byte and on one.
    for name in XBM_SIZES:
        add(["xbm"], "netpbm_%s_x11.xbm" % name, run("pbmtoxbm", src["bits" + name]))
        add(["xbm"], "netpbm_%s_x10.xbm" % name, run("pbmtoxbm", "-x10", src["bits" + name]))
    add(["xbm"], "netpbm_named.xbm", run("pbmtoxbm", "-name", "a_long_identifier_of_the_picture", bits))
    # BMP: every depth, Windows and OS/2.
    for kind in ("-windows", "-os2"):
        for name, path, bpp in (("bits", bits, 1), ("few", few, 4), ("grey", grey, 8), ("rgb", rgb, 24),
                                ("few8", few, 8)):
            add(["bmp"], "netpbm_%s%s_%d.bmp" % (name, kind, bpp), run("ppmtobmp", kind, "-bpp", str(bpp), path))
    # GIF: palettes of 2 to 256 entries, interlaced, a transparent colour.
    for name, path in (("bits", bits), ("grey", grey), ("few", few), ("rgb256", src["rgb256"])):
        add(["gif"], "netpbm_%s.gif" % name, run("pamtogif", path))
    add(["gif"], "netpbm_few_interlace.gif", run("pamtogif", "-interlace", few))
    add(["gif"], "netpbm_few_transparent.gif", run("pamtogif", "-transparent", "=#000000", few))
    add(["gif"], "netpbm_few_nolzw.gif", run("pamtogif", "-nolzw", few))
    # PCX: planes, packed pixels, 8 and 24 bits.
    for name, path, opts in (("bits", bits, []), ("few", few, []), ("few_packed", few, ["-packed"]),
                             ("few_planes2", src["four"], ["-planes", "2"]), ("rgb8", src["rgb256"], ["-8bit"]),
                             ("rgb24", rgb, ["-24bit"]), ("grey", grey, [])):
        add(["pcx"], "netpbm_%s.pcx" % name, run("ppmtopcx", *opts, path))
    # Sun rasters: standard and run-length, 1, 8 and 24 bits.
    for name, path in (("bits", bits), ("grey", grey), ("few", few), ("rgb", rgb)):
        add(["sun"], "netpbm_%s.ras" % name, run("pnmtorast", "-standard", path))
        add(["sun"], "netpbm_%s_rle.ras" % name, run("pnmtorast", "-rle", path))
    # Targa: colour map, grey, true colour, with and without run lengths.
    for name, path, opts in (("few_cmap", few, ["-cmap"]), ("grey", grey, ["-mono"]), ("rgb", rgb, ["-rgb"]),
                             ("bits", bits, [])):
        add(["tga"], "netpbm_%s.tga" % name, run("pamtotga", *opts, path))
        add(["tga"], "netpbm_%s_norle.tga" % name, run("pamtotga", "-norle", *opts, path))
    # Windows icons: one and two images, with an and-mask.
    add(["ico"], "netpbm_rgb.ico", run("ppmtowinicon", src["icon16"]))
    add(["ico"], "netpbm_two.ico", run("ppmtowinicon", src["icon16"], src["icon32"]))
    add(["ico"], "netpbm_few.ico", run("pamtowinicon", src["icon16"]))
    add(["ico"], "netpbm_mask.ico", run("ppmtowinicon", "-andpgms", src["icon16"], src["mask16"]))
    # JPEG: grey and colour, progressive, restart markers, optimised tables.
    for name, path, opts in (("grey", grey, []), ("rgb", rgb, []), ("rgb_progressive", rgb, ["-progressive"]),
                             ("rgb_restart", rgb, ["-restart=1"]), ("grey_optimize", grey, ["-optimize"]),
                             ("rgb_q20", rgb, ["-quality=20"])):
        add(["jfif", "jpeg_codec"], "netpbm_%s.jpg" % name, run("pnmtojpeg", *opts, path))
    # TIFF: netpbm's own writer.
    for name, path, opts in (("bits_g4", bits, ["-g4"]), ("bits_g3", bits, ["-g3"]), ("grey_lzw", grey, ["-lzw"]),
                             ("rgb_packbits", rgb, ["-packbits", "-truecolor"]), ("rgb16", rgb16, []),
                             ("few_palette", few, []), ("grey_msb2lsb", grey, ["-lsb2msb"]),
                             ("rgb_predictor", rgb, ["-lzw", "-predictor=2", "-truecolor"]),
                             ("rgb_rows1", rgb, ["-rowsperstrip=1", "-truecolor"])):
        add(["tiff"], "netpbm_%s.tif" % name, run("pnmtotiff", *opts, path))
    add(["tiff"], "netpbm_cmyk.tif", run("pnmtotiffcmyk", rgb))


# ---- libjpeg and libtiff --------------------------------------------------

def cjpeg_seeds(src):
    for name, path, opts in (("rgb_411", src["rgb"], ["-sample", "2x2"]), ("rgb_111", src["rgb"], ["-sample", "1x1"]),
                             ("grey_arith", src["grey"], ["-arithmetic"]),
                             ("rgb_progressive_arith", src["rgb"], ["-progressive", "-arithmetic"]),
                             ("rgb_rgb", src["rgb"], ["-rgb"]), ("rgb_restart", src["rgb"], ["-restart", "1B"]),
                             ("grey_12x", src["grey12"], ["-baseline"])):
        add(["jfif", "jpeg_codec"], "cjpeg_%s.jpg" % name, run("cjpeg", *opts, path))


def tiff_strips(data):
    """(compression, width, samples a pixel, bits a sample, first strip or
    tile) of a TIFF file's first image."""
    order = "<" if data[:2] == b"II" else ">"
    ifd = struct.unpack(order + "I", data[4:8])[0]
    count = struct.unpack(order + "H", data[ifd:ifd + 2])[0]
    tags = {}
    sizes = {1: 1, 2: 1, 3: 2, 4: 4}
    for i in range(count):
        tag, typ, n, value = struct.unpack(order + "HHI4s", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        size = sizes.get(typ, 8) * n
        raw = value if size <= 4 else data[struct.unpack(order + "I", value)[0]:][:size]
        code = {1: "B", 3: "H", 4: "I"}.get(typ)
        if code:
            tags[tag] = struct.unpack(order + code * n, raw[:struct.calcsize(code) * n])
    offsets, counts = tags.get(273) or tags.get(324), tags.get(279) or tags.get(325)
    width = (tags.get(322) or tags[256])[0]
    return (tags.get(259, (1,))[0], width, tags.get(277, (1,))[0], tags.get(258, (1,))[0],
            data[offsets[0]:offsets[0] + counts[0]])


def tiff_codec_seed(name, data):
    """The first strip of an LZW or PackBits TIFF as input of the strip
    decoders: the coder (0 and 2 LZW, 1 and 3 PackBits) and row bytes - 1
    first. BigTIFF files are left out."""
    if data[2:4] not in (b"\x2a\x00", b"\x00\x2a"):
        return
    compression, width, samples, bits, strip = tiff_strips(data)
    row = max(1, min(256, (width * samples * bits + 7) // 8))
    for which in ((0, 2) if compression == 5 else (1, 3) if compression == 32773 else ()):
        add(["tiff_codecs"], "%s_%d" % (name, which), bytes([which, row - 1]) + strip)


def tiffcp_seeds(w, src):
    bases = {"rgb": src["tif_rgb"], "grey": src["tif_grey"], "rgb16": src["tif_rgb16"], "bits": src["tif_bits"],
             "few": src["tif_few"], "big": src["tif_big"], "big16": src["tif_big16"], "bigbits": src["tif_bigbits"]}
    variants = [
        ("rgb", ["-c", "none"]), ("rgb", ["-c", "lzw"]), ("rgb", ["-c", "lzw:2"]), ("rgb", ["-c", "packbits"]),
        ("rgb", ["-c", "zip"]), ("rgb", ["-c", "jpeg"]), ("rgb", ["-p", "separate"]),
        ("rgb", ["-p", "separate", "-c", "lzw"]), ("rgb", ["-r", "1"]), ("rgb", ["-B"]), ("rgb", ["-L"]),
        ("grey", ["-c", "packbits", "-r", "2"]), ("grey", ["-c", "jpeg"]), ("grey", ["-c", "lzw:2", "-B"]),
        ("rgb16", ["-c", "lzw:2"]), ("rgb16", ["-c", "packbits"]), ("rgb16", ["-B"]),
        ("bits", ["-c", "g3"]), ("bits", ["-c", "g3:2d"]), ("bits", ["-c", "g3:2d:fill"]), ("bits", ["-c", "g4"]),
        ("bits", ["-c", "packbits"]), ("bits", ["-c", "lzw"]), ("bits", ["-f", "lsb2msb", "-c", "g4"]),
        ("few", ["-c", "lzw"]), ("few", ["-c", "packbits", "-B"]),
        ("big", ["-t", "-w", "16", "-l", "16"]), ("big", ["-t", "-w", "16", "-l", "16", "-c", "lzw:2"]),
        ("big", ["-t", "-w", "16", "-l", "32", "-p", "separate", "-c", "packbits"]),
        ("big", ["-t", "-w", "32", "-l", "16", "-c", "jpeg", "-B"]),
        ("big16", ["-t", "-w", "16", "-l", "16", "-c", "lzw"]),
        ("big16", ["-t", "-w", "16", "-l", "16", "-c", "packbits", "-B"]),
        ("bigbits", ["-t", "-w", "16", "-l", "16", "-c", "g4"]),
        ("bigbits", ["-t", "-w", "32", "-l", "16", "-c", "g3:2d"]),
    ]
    for base, opts in variants:
        name = "tiffcp_%s%s" % (base, "".join(o.replace(":", "").replace("-", "_") for o in opts))
        out = w.path("cp.tif")
        if os.path.exists(out):
            os.remove(out)
        run("tiffcp", *opts, bases[base], out)
        data = read(out)
        add(["tiff"], name + ".tif", data)
        tiff_codec_seed(name, data)
    for base, opts in (("big", ["-R", "90"]), ("big", ["-F", "horiz"]), ("big16", ["-X", "9", "-Y", "7"]),
                       ("big", ["-U", "px", "-m", "2,3,4,5"]),
                       ("bigbits", ["-I", "both"]), ("bigbits", ["-c", "g4", "-R", "270"])):
        name = "tiffcrop_%s%s" % (base, "".join(re.sub(r"[^A-Za-z0-9]", "_", o) for o in opts))
        out = w.path("crop.tif")
        if os.path.exists(out):
            os.remove(out)
        run("tiffcrop", *opts, bases[base], out)
        add(["tiff"], name + ".tif", read(out))


# ---- ImageMagick ----------------------------------------------------------

def magick(w, args, fmt):
    """What ImageMagick's convert writes for args in format fmt, without
    its date properties."""
    out = w.path("im." + fmt.split(":")[0].lower())
    run("convert", *args, "+set", "date:create", "+set", "date:modify", "-define", "png:exclude-chunks=date,time",
        "%s:%s" % (fmt, out))
    return read(out)


def magick_seeds(w, src):
    bits, grey, rgb, few, rgb16 = src["bits"], src["grey"], src["rgb"], src["few"], src["rgb16"]
    alpha = [rgb, "-alpha", "set", "-channel", "A", "-evaluate", "set", "60%", "+channel"]
    for name, args in (("grey16", [src["grey16"], "-depth", "16"]), ("rgb_plain", [rgb, "-compress", "none"]),
                       ("bits", [bits]), ("grey_plain", [grey, "-compress", "none"])):
        fmt = "PBM" if name == "bits" else "PGM" if name.startswith("grey") else "PPM"
        add(["pnm"], "imagemagick_%s.%s" % (name, fmt.lower()), magick(w, args, fmt))
    add(["pnm"], "imagemagick_rgba.pam", magick(w, alpha, "PAM"))
    for name in XBM_SIZES:
        add(["xbm"], "imagemagick_%s.xbm" % name, magick(w, [src["bits" + name]], "XBM"))
    for name, args, fmt in (("rgb_v5", [rgb], "BMP"), ("rgb_v3", [rgb], "BMP3"), ("rgb_v2", [rgb], "BMP2"),
                            ("few_rle", [few, "-type", "palette", "-compress", "RLE"], "BMP3"),
                            ("few_palette", [few, "-type", "palette"], "BMP3"),
                            ("bits", [bits, "-type", "bilevel"], "BMP3"), ("grey", [grey, "-type", "grayscale"], "BMP"),
                            ("rgba", alpha, "BMP"), ("rgb565", [rgb, "-define", "bmp:subtype=RGB565"], "BMP"),
                            ("argb4444", alpha + ["-define", "bmp:subtype=ARGB4444"], "BMP"),
                            ("rgb16", [rgb16], "BMP")):
        add(["bmp"], "imagemagick_%s.bmp" % name, magick(w, args, fmt))
    for colors in (2, 4, 16, 256):
        add(["gif"], "imagemagick_colors%d.gif" % colors, magick(w, [src["rgb256"], "-colors", str(colors)], "GIF"))
    add(["gif"], "imagemagick_interlace.gif", magick(w, [few, "-interlace", "GIF"], "GIF"))
    add(["gif"], "imagemagick_two_frames.gif", magick(w, [few, grey, "-set", "delay", "5"], "GIF"))
    add(["gif"], "imagemagick_transparent.gif", magick(w, [few, "-transparent", "black"], "GIF"))
    add(["gif"], "imagemagick_87a.gif", magick(w, [grey, "-colors", "8"], "GIF87"))
    for name, args in (("rgb", [rgb]), ("few", [few, "-type", "palette"]), ("bits", [bits, "-type", "bilevel"]),
                       ("grey", [grey, "-type", "grayscale"]), ("rgba", alpha), ("rgb_nocompress", [rgb, "-compress", "none"])):
        add(["pcx"], "imagemagick_%s.pcx" % name, magick(w, args, "PCX"))
    add(["pcx"], "imagemagick_pages.dcx", magick(w, [few, grey], "DCX"))
    for name, args in (("rgb", [rgb]), ("few", [few, "-type", "palette"]), ("bits", [bits, "-type", "bilevel"]),
                       ("grey", [grey, "-type", "grayscale"]), ("rgba", alpha), ("rgb_rle", [rgb, "-compress", "RLE"])):
        add(["sun"], "imagemagick_%s.ras" % name, magick(w, args, "SUN"))
    for name, args in (("rgb", [rgb]), ("rgb_rle", [rgb, "-compress", "RLE"]), ("few", [few, "-type", "palette"]),
                       ("few_rle", [few, "-type", "palette", "-compress", "RLE"]), ("grey", [grey, "-type", "grayscale"]),
                       ("grey_rle", [grey, "-type", "grayscale", "-compress", "RLE"]), ("rgba", alpha),
                       ("rgba_rle", alpha + ["-compress", "RLE"]),
                       ("rgb_topleft", [rgb, "-orient", "TopLeft"])):
        add(["tga"], "imagemagick_%s.tga" % name, magick(w, args, "TGA"))
    for name, args in (("rgb", [src["icon16"]]), ("few", [src["icon16"], "-type", "palette"]),
                       ("bits", [src["icon16"], "-type", "bilevel"]), ("rgba", [src["icon16"], "-alpha", "set",
                       "-channel", "A", "-evaluate", "set", "50%", "+channel"]),
                       ("two", [src["icon16"], src["icon32"]]), ("odd", [rgb])):
        add(["ico"], "imagemagick_%s.ico" % name, magick(w, args, "ICO"))
    for name, args in (("grey", [grey]), ("rgb", [rgb]), ("cmyk", [rgb, "-colorspace", "CMYK"]),
                       ("rgb_progressive", [rgb, "-interlace", "JPEG"]),
                       ("rgb_422", [rgb, "-sampling-factor", "2x1"]),
                       ("rgb_q5", [rgb, "-quality", "5"]), ("ycck_progressive", [rgb, "-colorspace", "CMYK",
                       "-interlace", "JPEG"])):
        add(["jfif", "jpeg_codec"], "imagemagick_%s.jpg" % name, magick(w, args + ["-strip"], "JPEG"))
    tiff = [
        ("bits", [bits, "-type", "bilevel"]), ("bits_g4", [bits, "-compress", "Group4"]),
        ("bits_g3", [bits, "-compress", "Fax"]), ("bits_minwhite", [bits, "-define", "quantum:polarity=min-is-white"]),
        ("grey2", [grey, "-depth", "2"]), ("grey4", [grey, "-depth", "4"]), ("grey12", [grey, "-depth", "12"]),
        ("grey16", [src["grey16"], "-depth", "16"]), ("grey32f_lzw", [grey, "-depth", "32", "-define", "quantum:format=floating-point", "-compress", "LZW"]),
        ("grey64f_zip", [grey, "-depth", "64", "-define", "quantum:format=floating-point", "-compress", "Zip"]),
        ("rgb", [rgb]), ("rgb2", [rgb, "-depth", "2"]), ("rgb16_lzw", [rgb16, "-compress", "LZW"]),
        ("rgb_zip", [rgb, "-compress", "Zip"]), ("rgb_jpeg", [rgb, "-compress", "JPEG"]),
        ("rgb_rle", [rgb, "-compress", "RLE"]), ("rgb_planar", [rgb, "-interlace", "Plane"]),
        ("rgb_planar_lzw_msb", [rgb, "-interlace", "Plane", "-compress", "LZW", "-endian", "MSB"]),
        ("rgba", alpha), ("rgba16", alpha + ["-depth", "16"]), ("rgba_assoc", alpha + ["-define", "tiff:alpha=associated"]),
        ("cmyk", [rgb, "-colorspace", "CMYK"]), ("cmyk16", [rgb, "-colorspace", "CMYK", "-depth", "16"]),
        ("few_palette", [few, "-type", "palette"]), ("few_palette4", [few, "-type", "palette", "-depth", "4"]),
        ("grey_lsb", [grey, "-define", "tiff:fill-order=lsb"]), ("rgb_rows1", [rgb, "-define", "tiff:rows-per-strip=1"]),
        ("big_tiled", [src["big"], "-define", "tiff:tile-geometry=16x16"]),
        ("big_tiled_lzw_planar", [src["big"], "-define", "tiff:tile-geometry=16x16", "-compress", "LZW",
                                  "-interlace", "Plane"]),
        ("two_pages", [grey, rgb]), ("rgb_ycbcr_jpeg", [rgb, "-compress", "JPEG", "-define", "tiff:photometric=ycbcr"]),
        ("lab", [rgb, "-colorspace", "Lab"]), ("grey_predictor", [grey, "-compress", "LZW", "-define", "tiff:predictor=2"]),
        ("rgb_float_predictor", [rgb, "-depth", "32", "-define", "quantum:format=floating-point", "-compress", "Zip",
                                 "-define", "tiff:predictor=3"]),
    ]
    for name, args in tiff:
        data = magick(w, args + ["-define", "tiff:exclude-properties=true"], "TIFF")
        add(["tiff"], "imagemagick_%s.tif" % name, data)
        tiff_codec_seed("imagemagick_" + name, data)
    for name, args in (("bits", [bits]), ("bits_wide", [src["bits33x2"]])):
        add(["cals"], "imagemagick_%s.cal" % name, magick(w, args, "CALS"))
    # Encapsulated PostScript with a TIFF preview: ImageMagick's EPT writer
    # is barred by its security policy here, so the binary header (no
    # checksum, 0xFFFF) is put around a short PostScript text and a peer's TIFF.
    for name in ("imagemagick_grey2", "imagemagick_rgb_planar", "imagemagick_bits_g4"):
        ps = b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 17 5\nshowpage\n%%EOF\n"
        tiff = seeds["tiff"][PREFIX + name + ".tif"]
        head = struct.pack("<4sIIIIIIH", b"\xc5\xd0\xd3\xc6", 30, len(ps), 0, 0, 30 + len(ps), len(tiff), 0xFFFF)
        add(["rastkit_open"], name + ".eps", head + ps + tiff)


# ---- GDAL -----------------------------------------------------------------

def gdal(w, src_path, fmt, ext, *opts):
    """What gdal_translate writes in format fmt, and the names of every
    file it made (a format may write more than one)."""
    out = w.path("gdal." + ext)
    for old in glob.glob(w.path("gdal.*")):
        os.remove(old)
    run("gdal_translate", "-q", "-of", fmt, *opts, src_path, out)
    return read(out)


def gdal_seeds(w, src):
    grey, rgb, few_gif = src["grey"], src["rgb"], src["gif_few"]
    grey16 = src["grey16"]
    fdt = ["-co", "FDT=20000101000000", "-co", "IDATIM=20000101000000"]
    nitf = [("grey", grey, []), ("rgb", rgb, []), ("rgb_imode_s", rgb, ["-co", "IMODE=S"]),
            ("rgb_imode_r", rgb, ["-co", "IMODE=R"]), ("rgb_imode_p", rgb, ["-co", "IMODE=P"]),
            ("grey_blocks16", src["big_grey"], ["-co", "BLOCKXSIZE=16", "-co", "BLOCKYSIZE=16"]),
            ("rgb_blocks16", src["big"], ["-co", "BLOCKXSIZE=16", "-co", "BLOCKYSIZE=16", "-co", "IMODE=B"]),
            ("rgb_jpeg", src["big"], ["-co", "IC=C3"]), ("grey_jpeg_blocks", src["big_grey"], ["-co", "IC=C3",
             "-co", "BLOCKXSIZE=16", "-co", "BLOCKYSIZE=16"]),
            ("palette_lut", few_gif, []), ("grey_nbpp1", src["bits_byte"], ["-co", "NBITS=1"]),
            ("grey_nbpp12", grey16, ["-scale", "0", "65535", "0", "4095", "-co", "NBITS=12"]), ("grey16", grey16, []),
            ("int16", grey16, ["-ot", "Int16"]), ("float32", grey, ["-ot", "Float32"]),
            ("nitf20", grey, ["-co", "FHDR=NITF02.00"]), ("nsif", rgb, ["-co", "FHDR=NSIF01.00"]),
            ("grey_irep_mono_text", grey, ["-co", "IREP=MONO", "-co", "FTITLE=peer seed"]),
            ("rgb_ircolors", rgb, ["-co", "IREP=MULTI"])]
    for name, path, opts in nitf:
        add(["nitf"], "gdal_%s.ntf" % name, gdal(w, path, "NITF", "ntf", *fdt, *opts))
    # Two images in one file (GDAL appends the second as a subdataset).
    out = w.path("two.ntf")
    if os.path.exists(out):
        os.remove(out)
    run("gdal_translate", "-q", "-of", "NITF", *fdt, "-co", "NUMI=2", grey, out)
    run("gdal_translate", "-q", "-of", "NITF", *fdt, "-co", "APPEND_SUBDATASET=YES", "-co", "IC=NC", src["grey_small"],
        out)
    add(["nitf"], "gdal_two_images.ntf", read(out))
    for name, path, opts in (("grey", grey, []), ("rgb", rgb, []), ("palette", few_gif, [])):
        add(["bmp"], "gdal_%s.bmp" % name, gdal(w, path, "BMP", "bmp", *opts))
    for name, path, opts in (("grey", grey, []), ("palette", few_gif, []),
                             ("palette_interlaced", few_gif, ["-co", "INTERLACING=YES"])):
        add(["gif"], "gdal_%s.gif" % name, gdal(w, path, "GIF", "gif", *opts))
    for name, path, opts in (("grey", grey, []), ("rgb", rgb, []), ("grey16", grey16, [])):
        add(["pnm"], "gdal_%s.pnm" % name, gdal(w, path, "PNM", "pnm", *opts))
    for name, path, opts in (("grey", grey, []), ("rgb", rgb, []), ("rgb_q10", rgb, ["-co", "QUALITY=10"]),
                             ("grey_progressive", grey, ["-co", "PROGRESSIVE=ON"])):
        add(["jfif", "jpeg_codec"], "gdal_%s.jpg" % name, gdal(w, path, "JPEG", "jpg", *opts))
    add(["cals"], "gdal_bits.cal", gdal(w, src["bits_byte"], "CALS", "cal"))
    gtiff = [("int16", grey16, ["-ot", "Int16"]), ("uint32", grey16, ["-ot", "UInt32"]),
             ("float32_pred3", grey, ["-ot", "Float32", "-co", "COMPRESS=LZW", "-co", "PREDICTOR=3"]),
             ("float64", grey, ["-ot", "Float64"]), ("int8", grey, ["-co", "PIXELTYPE=SIGNEDBYTE"]),
             ("rgb_band", rgb, ["-co", "INTERLEAVE=BAND"]), ("rgb_tiled", src["big"], ["-co", "TILED=YES",
              "-co", "BLOCKXSIZE=16", "-co", "BLOCKYSIZE=16"]),
             ("rgb_ycbcr_jpeg", src["big"], ["-co", "COMPRESS=JPEG", "-co", "PHOTOMETRIC=YCBCR"]),
             ("grey_nbits4", grey, ["-scale", "0", "255", "0", "15", "-co", "NBITS=4"]),
             ("grey_nbits12", grey16, ["-scale", "0", "65535", "0", "4095", "-co", "NBITS=12"]),
             ("grey_nbits1", src["bits_byte"], ["-co", "NBITS=1"]), ("palette", few_gif, []),
             ("grey_deflate_pred2", grey, ["-co", "COMPRESS=DEFLATE", "-co", "PREDICTOR=2"]),
             ("grey_packbits_be", grey, ["-co", "COMPRESS=PACKBITS", "-co", "ENDIANNESS=BIG"]),
             ("grey16_lzw_pred2_be", grey16, ["-co", "COMPRESS=LZW", "-co", "PREDICTOR=2", "-co", "ENDIANNESS=BIG"]),
             ("complex", grey, ["-ot", "CInt16"]), ("bigtiff", grey, ["-co", "BIGTIFF=YES"]),
             ("rgba_minisblack", src["rgba"], ["-co", "PHOTOMETRIC=MINISBLACK", "-co", "ALPHA=NO"]),
             ("georef", grey, ["-a_srs", "EPSG:32632", "-a_ullr", "500000", "4000170", "500170", "4000000"])]
    for name, path, opts in gtiff:
        data = gdal(w, path, "GTiff", "tif", *opts)
        add(["tiff"], "gdal_%s.tif" % name, data)
        tiff_codec_seed("gdal_" + name, data)


def xyz_seeds(w, src):
    """GDAL's x y z grids for the grid probes: separators, precisions,
    a header line, integer and negative cells, a one-row grid."""
    for name, path, opts in (("grey", src["grey"], []), ("grey_comma", src["grey"], ["-co", "COLUMN_SEPARATOR=,"]),
                             ("grey_header", src["grey"], ["-co", "ADD_HEADER_LINE=YES"]),
                             ("float", src["grey"], ["-ot", "Float32", "-scale", "0", "255", "-3.5", "7.25",
                                                     "-co", "DECIMAL_PRECISION=6"]),
                             ("georef", src["grey"], ["-a_ullr", "-170.5", "40", "-153.5", "35"]),
                             ("tab", src["grey_small"], ["-co", "COLUMN_SEPARATOR=\t"]),
                             ("one_row", src["one_row"], []), ("grey16", src["grey16"], ["-b", "1"])):
        place = [] if "-a_ullr" in opts else ["-a_ullr", "100", "50", "117", "45"]
        add(["xyz_grid"], "gdal_%s.xyz" % name, gdal(w, path, "XYZ", "xyz", *place, *opts))


# ---- main -----------------------------------------------------------------

def sources(w):
    """The pictures every peer starts from, as files in the scratch folder."""
    src = {}

    def pnm(name, w_, h, channels, maxval, seed, ext):
        src[name] = w.put(name + "." + ext, pnm_bytes(picture(w_, h, channels, max(maxval, 1), seed), maxval))

    pnm("bits", 17, 5, 1, 1, 1, "pbm")
    for k, size in enumerate(XBM_SIZES):
        w_, h = map(int, size.split("x"))
        pnm("bits" + size, w_, h, 1, 1, 2 + k, "pbm")
    pnm("grey", 17, 5, 1, 255, 4, "pgm")
    pnm("grey_small", 3, 2, 1, 255, 5, "pgm")
    pnm("one_row", 7, 1, 1, 255, 6, "pgm")
    pnm("grey16", 17, 5, 1, 65535, 7, "pgm")
    pnm("grey12", 9, 4, 1, 4095, 8, "pgm")
    pnm("rgb", 17, 5, 3, 255, 9, "ppm")
    pnm("rgb16", 3, 2, 3, 65535, 10, "ppm")
    pnm("big", 40, 33, 3, 255, 11, "ppm")
    pnm("big_grey", 40, 33, 1, 255, 12, "pgm")
    pnm("big16", 40, 33, 3, 65535, 15, "ppm")
    pnm("bigbits", 40, 33, 1, 1, 16, "pbm")
    # Pictures of a few colours: 3, 4 and up to 256.
    few = picture(17, 5, 1, 2, 17)
    src["few"] = w.put("few.ppm", pnm_bytes(np.concatenate([few * 120, few * 60, 255 - few * 100], axis=-1), 255))
    four = picture(17, 5, 1, 3, 18)
    src["four"] = w.put("four.ppm", pnm_bytes(np.concatenate([four * 80, four * 20, four * 40], axis=-1), 255))
    levels = picture(17, 5, 3, 5, 19) * 51
    src["rgb256"] = w.put("rgb256.ppm", pnm_bytes(levels, 255))
    # Icons: at most 216 colours (the writers make a palette).
    src["icon16"] = w.put("icon16.ppm", pnm_bytes(picture(16, 16, 3, 5, 13) * 51, 255))
    src["icon32"] = w.put("icon32.ppm", pnm_bytes(picture(32, 32, 3, 5, 14) * 51, 255))
    mask = picture(16, 16, 1, 1, 20)
    src["mask16"] = w.put("mask16.pgm", pnm_bytes(mask * 255, 255))
    src["bits_byte"] = w.put("bits_byte.pgm", pnm_bytes(picture(17, 5, 1, 1, 1), 255))
    for name in ("rgb", "grey", "rgb16", "bits", "few", "big", "big16", "bigbits"):
        truecolor = ["-truecolor"] if name in ("rgb", "rgb16", "big", "big16") else []
        src["tif_" + name] = w.put("tif_%s.tif" % name, run("pnmtotiff", *truecolor, src[name]))
    src["gif_few"] = w.put("few.gif", run("pamtogif", src["few"]))
    src["rgba"] = w.path("rgba.tif")
    run("convert", src["rgb"], "-alpha", "set", src["rgba"])
    return src




def everything_to_probes():
    """rastkit_open and the grid-file probes read every format: each file
    made for a format's own target goes to them too."""
    for target in ("pnm", "xbm", "bmp", "gif", "pcx", "sun", "tga", "ico", "jfif", "tiff", "nitf", "cals"):
        for name, data in seeds.get(target, {}).items():
            for probe in ("rastkit_open", "xyz_grid"):
                seeds.setdefault(probe, {})[name] = data


def main():
    with tempfile.TemporaryDirectory(prefix="peer_seeds.") as folder:
        w = Work(folder)
        src = sources(w)
        netpbm_seeds(w, src)
        cjpeg_seeds(src)
        tiffcp_seeds(w, src)
        magick_seeds(w, src)
        gdal_seeds(w, src)
        xyz_seeds(w, src)
    everything_to_probes()
    total = 0
    for target, files in sorted(seeds.items()):
        folder = os.path.join(ROOT, "fuzz", "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for old in glob.glob(os.path.join(folder, PREFIX + "*")):
            os.remove(old)
        for name, data in sorted(files.items()):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            total += len(data)
        print("%-12s %4d files" % (target, len(files)), file=sys.stderr)
    print("%d bytes in all" % total, file=sys.stderr)


if __name__ == "__main__":
    main()
