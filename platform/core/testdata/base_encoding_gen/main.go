// Regenerates ../base_encoding_cases.tsv:
//   cd platform/core/testdata/base_encoding_gen && GO111MODULE=off go run main.go > ../base_encoding_cases.tsv
// Each line: encoding, hex of the input, then "ok" and the hex of the
// decoded bytes, or "err" and the error text. Encode lines check the
// encoder on the same inputs. Base32 inputs of a length no encoder makes
// (1, 3 or 6 characters past a full group) are tested separately: Go drops
// them silently, we reject them.
package main

import (
	"encoding/base32"
	"encoding/base64"
	"encoding/hex"
	"fmt"
)

const alphabet32 = "0123456789abcdefghjkmnpqrstvwxyz"

func main() {
	b64 := map[string]*base64.Encoding{
		"std": base64.StdEncoding, "url": base64.URLEncoding,
		"rawstd": base64.RawStdEncoding, "rawurl": base64.RawURLEncoding,
	}
	b32 := base32.NewEncoding(alphabet32).WithPadding(base32.NoPadding)
	plain := []string{"", "f", "fo", "foo", "foob", "fooba", "foobar", "\x00\xff\xfe\xfd\xfc",
		"\xfb\xff\xbf", "hello, world\n", "\x00", "\x00\x00", "\x00\x00\x00"}
	for _, name := range []string{"std", "url", "rawstd", "rawurl"} {
		for _, p := range plain {
			fmt.Printf("encode-%s\t%s\tok\t%s\n", name, hex.EncodeToString([]byte(p)), hex.EncodeToString([]byte(b64[name].EncodeToString([]byte(p)))))
		}
	}
	for _, p := range plain {
		fmt.Printf("encode-b32\t%s\tok\t%s\n", hex.EncodeToString([]byte(p)), hex.EncodeToString([]byte(b32.EncodeToString([]byte(p)))))
	}
	inputs64 := []string{"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy", "Zg", "Zm8", "Zm9vYg",
		"Z", "Zg=", "Zg===", "Z===", "=", "==", "Zm9v\nYmFy", "Zm9v\r\nYmE=\n", "\nZg==\n", "Zg=\n=", "Zg==x",
		"Zg==\nx", "Zm9v!mFy", "Zm9vYmFy=", "+/8=", "-_8=", "+/8", "-_8", "Zh==", "Zm9=", "AAAA====", "Zm=9",
		"Zm9vY", "Zm 9v", "Zg==Zg==", "////", "____", "\n\n", "Zg=", "Zg=a"}
	for _, name := range []string{"std", "url", "rawstd", "rawurl"} {
		for _, in := range inputs64 {
			out, err := b64[name].DecodeString(in)
			if err != nil {
				fmt.Printf("decode-%s\t%s\terr\t%s\n", name, hex.EncodeToString([]byte(in)), err)
			} else {
				fmt.Printf("decode-%s\t%s\tok\t%s\n", name, hex.EncodeToString([]byte(in)), hex.EncodeToString(out))
			}
		}
	}
	inputs32 := []string{"", "cr", "csqg", "csqpy", "csqpyrg", "csqpyrk1", "csqpyrk1e8", "CSQPY", "csqpu", "csqp\nyrk1", "csqpyrk1!", "00000000", "zzzzzzzz", "cs=="}
	for _, in := range inputs32 {
		out, err := b32.DecodeString(in)
		if err != nil {
			fmt.Printf("decode-b32\t%s\terr\t%s\n", hex.EncodeToString([]byte(in)), err)
		} else {
			fmt.Printf("decode-b32\t%s\tok\t%s\n", hex.EncodeToString([]byte(in)), hex.EncodeToString(out))
		}
	}
}
