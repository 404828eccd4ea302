#!/usr/bin/env bash
# Remakes the seed corpus of the reader fuzzer: small files of the variants
# each reader takes, made by ImageMagick 6 from 9 x 7 pictures, and a few
# made byte by byte where ImageMagick writes no such variant.
# Run from this folder: ./make-corpus.sh
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 9x7 gradient:'#f04010'-'#1060e0' -depth 8 "$work/colour.png"
convert -size 9x7 gradient: -colorspace Gray -depth 8 "$work/grey.png"
convert -size 9x7 gradient:'#f04010'-'#1060e0' -colors 5 -depth 8 "$work/few.png"
convert -seed 7 -size 9x7 plasma:red-blue -colors 40 -depth 8 "$work/many.png"
convert -size 9x7 gradient:'#f04010'-'#1060e0' -alpha set -channel A -fx 'i/w' +channel -depth 8 "$work/alpha.png"
convert -size 9x7 pattern:checkerboard -monochrome -depth 8 "$work/bilevel.png"

make() {  # make <reader> <name> <source> [options...]; a name may start with ImageMagick's coder, as BMP2:x.bmp
  local reader=$1 name=$2 source=$3 coder=""
  shift 3
  case "$name" in *:*) coder="${name%%:*}:" name="${name#*:}" ;; esac
  mkdir -p "$reader"
  convert "$work/$source.png" "$@" "$coder$reader/$name"
}
bytes() {  # bytes <reader> <name> <printf format>
  mkdir -p "$1"
  printf "$3" > "$1/$2"
}

make tga colour.tga colour
make tga colour-rle.tga colour -compress RLE
make tga grey.tga grey -type Grayscale
make tga grey-rle.tga grey -type Grayscale -compress RLE
make tga palette.tga few -type Palette
make tga alpha.tga alpha
make tga top-left.tga colour -orient top-left

make pcx palette.pcx few -type Palette
make pcx colour.pcx colour -type TrueColor
make pcx bilevel.pcx bilevel -type Bilevel

make wbmp bilevel.wbmp bilevel
make wbmp grey.wbmp grey

make ico palette.ico many -type Palette  # 8 bits: the reader takes no 1- or 4-bit icons
make ico alpha.ico alpha
make ico colour.ico many -type TrueColor

make pgx grey.pgx grey

make gif palette.gif few
make gif interlaced.gif few -interlace GIF
make gif alpha.gif alpha
make gif bilevel.gif bilevel

make bmp grey-rle.bmp grey
make bmp palette-rle.bmp many -type Palette -compress RLE
make bmp BMP2:os2-colour.bmp many -type TrueColor
make bmp BMP2:os2-palette.bmp few -type Palette
make bmp BMP2:os2-bilevel.bmp bilevel -type Bilevel
# 4-bit run-length, 5 x 3: runs, a literal, ends of line, a delta, the end.
bytes bmp rle4.bmp '\x42\x4d\x54\x00\x00\x00\x00\x00\x00\x00\x42\x00\x00\x00\x28\x00\x00\x00\x05\x00\x00\x00\x03\x00\x00\x00\x01\x00\x04\x00\x02\x00\x00\x00\x12\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x80\x80\x80\x00\xff\xff\xff\x00\x20\x40\x60\x00\x07\x12\x00\x00\x00\x03\x02\x10\x00\x00\x00\x02\x01\x00\x02\x21\x00\x01'
# 8-bit run-length, rows top first, 4 x 3, with a delta.
bytes bmp top-down-rle.bmp '\x42\x4d\x50\x00\x00\x00\x00\x00\x00\x00\x42\x00\x00\x00\x28\x00\x00\x00\x04\x00\x00\x00\xfd\xff\xff\xff\x01\x00\x08\x00\x01\x00\x00\x00\x0e\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x80\x80\x80\x00\xff\xff\xff\x00\x20\x40\x60\x00\x01\x00\x00\x02\x02\x01\x01\x02\x00\x00\x04\x01\x00\x01'

make ras colour.ras colour
make ras palette.ras few -type Palette
make ras alpha.ras alpha
# 1 bit without a map, 16 x 2; 8-bit grey without a map, run-length, 4 x 2.
bytes ras bilevel.ras '\x59\xa6\x6a\x95\0\0\0\x10\0\0\0\x02\0\0\0\x01\0\0\0\x04\0\0\0\x01\0\0\0\0\0\0\0\0\xff\x00\x0f\xf0'
bytes ras grey-rle.ras '\x59\xa6\x6a\x95\0\0\0\x04\0\0\0\x02\0\0\0\x08\0\0\0\x07\0\0\0\x02\0\0\0\0\0\0\0\0\x80\x00\x80\x04\x09\x07\x06'

make pam colour.pam colour
make pam alpha.pam alpha
make pam grey-alpha.pam alpha -colorspace Gray
make pam bilevel.pam bilevel -depth 1
bytes pam grey.pam 'P7\n# grey\nWIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x01\x02\x03\x04\x05\x06'
bytes pam deep.pam 'P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1023\nENDHDR\n\x03\xff\x01\x00'

# TIFF: RGB with alpha is refused by its directory; strips of more rows than
# the picture has are read with the height in their place; tiles are read by
# OpenCV from a file.
make tiff refused-alpha.tiff alpha
make tiff refused-associated.tiff alpha -define tiff:alpha=associated
make tiff refused-big-endian.tiff alpha -define tiff:endian=msb
make tiff grey.tiff grey
make tiff one-strip.tiff colour -type TrueColor -compress LZW -define tiff:rows-per-strip=65535
make tiff big-endian.tiff grey -define tiff:endian=msb -define tiff:rows-per-strip=65535
make tiff tiled.tiff grey -define tiff:tile-geometry=16x16

# The structure checks run before OpenCV decodes a file: one reader for every
# format, chosen by the signature.
make checks PNG24:colour.png colour
make checks grey.png grey
make checks palette.png few -type Palette
make checks colour.jpg colour
make checks progressive.jpg colour -interlace JPEG
make checks grey.jpg grey
make checks colour.bmp colour -type TrueColor
make checks palette.bmp few -type Palette -compress None
make checks bilevel.bmp bilevel -type Bilevel
make checks top-down.bmp colour -define bmp:top-down=true
make checks colour.tif colour -type TrueColor
make checks tiled.tif colour -type TrueColor -define tiff:tile-geometry=16x16
make checks big-endian.tif grey -define tiff:endian=msb
make checks colour.jp2 colour
make checks colour.j2k colour
make checks colour.ppm colour
make checks grey.pgm grey
make checks bilevel.pbm bilevel
make checks plain.ppm colour -compress None
make checks lossy.webp colour
make checks lossless.webp colour -define webp:lossless=true
make checks alpha.webp alpha
