#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the seed corpora of fuzz/corpus from the project's fixtures: vault files,
# descriptions and a phone database written by ombrel-vaulttool, the calculator's
# key-sequence texts, the Noise test vector, the licence notices. Run it after a
# format changes: bash fuzz/make_seeds.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tool=$build/bin/ombrel-vaulttool
out=fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%s' '12+34' >"$work/pw" # FuzzSupport.h's kPassword
head -c 200 /dev/urandom >"$work/plain"
printf 'hello' >"$work/short"

mkdir -p "$out"/{vault_file,stream_decoder,description,settings,phone_db,thumbnail,calc,share_frames,share_client,noise_message1,notice_file}

# Vault files of both versions: V1 with an AES region of 0, 2 and all pieces.
$tool encrypt --password-file "$work/pw" --format 2 "$work/plain" "$out/vault_file/v2"
$tool encrypt --password-file "$work/pw" --format 2 /dev/null "$out/vault_file/v2-empty"
$tool encrypt --password-file "$work/pw" --format 1 --chunk-size 16 --aes-chunks 2 "$work/plain" "$out/vault_file/v1-aes2"
$tool encrypt --password-file "$work/pw" --format 1 --chunk-size 16 --aes-chunks 0 "$work/short" "$out/vault_file/v1-xor"
$tool encrypt --password-file "$work/pw" --format 1 --chunk-size 64 --aes-chunks 100 "$work/plain" "$out/vault_file/v1-allaes"
# The stream decoder's inputs: a count of piece sizes, the sizes, the file.
for f in "$out"/vault_file/*; do
  { printf '\003\001\007\100'; cat "$f"; } >"$out/stream_decoder/$(basename "$f")"
done

# Pictures as thumbnails are: small, in the formats the phone app writes and a few others.
for ext in png jpg bmp gif; do
  ffmpeg -loglevel error -f lavfi -i testsrc=size=24x16 -frames:v 1 -y "$work/pic.$ext"
  { printf '\200'; cat "$work/pic.$ext"; } >"$out/thumbnail/$ext"
done

# A legacy vault holding a picture, a text and a folder with an item: its database
# (root folder renamed to phone_db_fuzz.cpp's kVault) and its descriptions.
mkdir -p "$work/from/sub"
cp "$work/pic.png" "$work/from/a.png"
cp "$work/short" "$work/from/b.txt"
cp "$work/short" "$work/from/sub/c.txt"
$tool create --data-dir "$work/data" --password-file "$work/pw" --legacy --from "$work/from" >/dev/null
db=$(ls "$work"/data/*.db)
name=$(basename "$db" .db)
sqlite3 "$db" "UPDATE file_info SET parentDir='fuzzvault' WHERE parentDir='$name'; VACUUM;"
cp "$db" "$out/phone_db/legacy.db"
i=0
sqlite3 "$db" "SELECT info FROM file_info" | while read -r info; do
  i=$((i + 1))
  { printf '\000'; printf '%s' "$info"; } >"$out/description/stored-$i"
  { printf '\002'; printf '%s' "$info" | $tool decrypt-text --password-file "$work/pw"; } >"$out/description/json-$i"
  { printf '\003'; printf '%s' "$info" | $tool decrypt-text --password-file "$work/pw"; } >"$out/description/json-datakey-$i"
done

printf '%s' '{"show_add_vault_hint":false,"data_locations":["/media/x/encrypted_data","/home/y/encrypted_data"],"last_data_location":"/media/x/encrypted_data","window":{"w":400,"h":[1,2.5,null]}}' >"$out/settings/config.json"

# The calculator texts of the key-sequence tests.
grep -o '{u"[^"]*", u"[^"]*"' tests/calc/key_sequence_test.cpp | sed 's/.*, u"//; s/"$//' | sed 's/\\\\/\\/g' |
  head -40 | while IFS= read -r text; do
    printf '%s' "$text" >"$out/calc/$(printf '%s' "$text" | sha1sum | head -c 12)"
  done

# Frames of every response type: 0x80 + type, id, last, payload.
python3 - "$out/share_frames" <<'PY'
import struct, sys
def frame(body): return struct.pack('>H', len(body)) + body
def resp(t, i, last, payload): return bytes([0x80 + t]) + struct.pack('>I', i) + bytes([last]) + payload
stream = b''.join(frame(resp(t, 7 + t, t % 2, bytes(range(t * 5)))) for t in range(6))
stream += frame(resp(3, 1, 1, bytes(16)))
open(sys.argv[1] + '/responses', 'wb').write(b'\x02\x03\x40' + stream)
PY

# The share client's inputs: a count of requests, each a kind (0 open, 1 list, 2 read
# with a length byte times 4, 3 getDb), then the phone's messages as frames.
python3 - "$out/share_client" <<'PY'
import struct, sys
def frame(body): return struct.pack('>H', len(body)) + body
def resp(t, i, last, payload=b''): return frame(bytes([0x80 + t]) + struct.pack('>I', i) + bytes([last]) + payload)
INFO, DATA, ERROR, ALLOWED, STOPPED, REFUSED = range(6)
seeds = {
  'answers': bytes([4, 0, 1, 2, 5, 3]) + resp(ALLOWED, 0, 0, bytes(range(16))) +
    resp(INFO, 1, 1, b'{"found":true}') +
    resp(INFO, 2, 1, b'[{"n":"a.jpg","d":false,"s":20},{"n":"sub","d":true,"s":0}]') +
    resp(DATA, 3, 0, b'0123456789') + resp(DATA, 4, 0, b'SQLite ') + resp(DATA, 3, 1, b'abcdefghij') +
    resp(DATA, 4, 1) + resp(ERROR, 99, 1, b'x'),
  'stopped': bytes([2, 0, 2, 4]) + resp(DATA, 2, 0, b'12345678') + resp(STOPPED, 0, 1),
  'refused': bytes([1, 3]) + resp(REFUSED, 0, 1, b'the user said no'),
  'errors': bytes([2, 1, 2, 1]) + resp(ERROR, 1, 1, b'no such folder') + resp(DATA, 2, 0, b'12345') +
    resp(DATA, 2, 1, b'6'),
  'bad-json': bytes([1, 0]) + resp(INFO, 1, 1, b'{not json'),
}
for name, data in seeds.items():
    open(sys.argv[1] + '/' + name, 'wb').write(data)
PY

python3 - "$out/noise_message1" <<'PY'
import json, sys
v = json.load(open('tests/share/vectors/noise-nkpsk0-25519-chachapoly-sha256.json'))['vectors'][0]
open(sys.argv[1] + '/vector', 'wb').write(bytes.fromhex(v['messages'][0]['ciphertext']))
PY

head -c 3000 assets/licenses/native_linux.txt >"$out/notice_file/native-head"
printf '#### libfoo; libbar\nCopyright 2020 Foo\n\n@GPL-2\n#### libbaz\n  indented\n\n    MIT\n' >"$out/notice_file/includes"
