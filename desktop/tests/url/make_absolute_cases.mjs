// Writes absolute_cases.json: absolute addresses in the manner of the web-platform-tests URL data,
// each with what a conforming WHATWG parser (Node's URL) makes of it. The inputs are written here
// by hand; run `node make_absolute_cases.mjs` after changing them and commit both files.
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const inputs = [
  // Scheme, trimming, tabs and newlines
  'http://example\t.\norg', 'http://user:pass@foo:21/bar;par?b#c', 'https://test:@test', 'https://:@test',
  'non-special://test:@test/x', 'non-special://:@test/x', 'http:foo.com', '\t   :foo.com   \n', ' foo.com  ',
  'a:\t foo.com', 'http://f:21/ b ? d # e ', 'lolscheme:x x#x x', '\u0000\u001b\u0004\u0012 http://example.com/\u001f \u000d ',
  'h\tt\nt\rp://h\to\ns\rt:9\t0\n0\r/p\ta\nt\rh?q\tu\ne\rry#f\tr\na\rg', 'HTTP://EXAMPLE.COM/', 'a1234567890-+.:foo/bar',
  'a!@$*=/foo.html', '10.0.0.7:8080/foo.html', '\uFEFFhttp://example.com/', 'a', 'a/', 'a//', '#', '?', '//foo/bar',
  '////', '////x/', 'test-a-colon.html', '', ' ', 'http:', 'https:', 'sc:', 'c:/foo', 'C|/foo/bar',
  // Ports
  'http://f:/c', 'http://f:0/c', 'http://f:00000000000000/c', 'http://f:00000000000000000000080/c', 'http://f:00080/',
  'http://f:b/c', 'http://f: /c', 'http://f:\n/c', 'http://f:fifty-two/c', 'http://f:999999/c', 'non-special://f:999999/c',
  'http://f: 21 / b ? d # e ', 'http://f:65535/c', 'http://f:65536/c', 'http://f:4294967377/c',
  'http://f:18446744073709551697/c', 'http://f:340282366920938463463374607431768211537/c', 'http://foo:80/',
  'http://foo:81/', 'httpa://foo:80/', 'http://foo:-80/', 'https://foo:443/', 'https://foo:80/', 'ftp://foo:21/',
  'ftp://foo:80/', 'gopher://foo:70/', 'gopher://foo:443/', 'ws://foo:80/', 'ws://foo:81/', 'ws://foo:443/',
  'ws://foo:815/', 'wss://foo:80/', 'wss://foo:81/', 'wss://foo:443/', 'wss://foo:815/', 'sc://h:0080/', 'sc://h:/',
  'http://h:/', 'http://[::1]:0/', 'http://example.com:080', 'http://f:1:2/', 'sc://h:65536/',
  // Slashes of special and other schemes
  'ftp:/example.com/', 'https:/example.com/', 'madeupscheme:/example.com/', 'file:/example.com/', 'ftps:/example.com/',
  'gopher:/example.com/', 'ws:/example.com/', 'wss:/example.com/', 'data:/example.com/', 'javascript:/example.com/',
  'mailto:/example.com/', 'ftp:example.com/', 'https:example.com/', 'madeupscheme:example.com/', 'ftps:example.com/',
  'gopher:example.com/', 'ws:example.com/', 'wss:example.com/', 'data:example.com/', 'javascript:example.com/',
  'mailto:example.com/', 'http:\\\\foo.com\\', 'http:\\\\a\\b:c\\d@foo.com\\', 'http:\\\\www.google.com\\foo',
  'https:///example.com/x', 'http:////example.com/', 'foo:/', 'foo:/bar.com/', 'foo://///////', 'foo://///////bar.com/',
  'foo:////://///', 'sc:\\../', 'sc::a@example.net', 'sc:/a\\b', 'sc:a\\b', 'non-spec:/.//', 'non-spec:/..//',
  'non-spec:/a/..//', 'non-spec:/.//path', 'non-spec:/..//path', 'non-spec:/a/..//path', 'sc:/.//x', 'sc:/./x',
  // User names and passwords
  'http:@www.example.com', 'http:/@www.example.com', 'http://@www.example.com', 'http:a:b@www.example.com',
  'http:/a:b@www.example.com', 'http://a:b@www.example.com', 'http://@pple.com', 'http::b@www.example.com',
  'http:/:b@www.example.com', 'http://:b@www.example.com', 'http:/:@/www.example.com', 'http://user@/www.example.com',
  'http:@/www.example.com', 'http:/@/www.example.com', 'http://@/www.example.com', 'https:@/www.example.com',
  'http:a:b@/www.example.com', 'http:/a:b@/www.example.com', 'http://a:b@/www.example.com', 'http::@/www.example.com',
  'http:a:@www.example.com', 'http:/a:@www.example.com', 'http://a:@www.example.com', 'http://www.@pple.com',
  'http:@:www.example.com', 'http:/@:www.example.com', 'http://@:www.example.com', 'http://:@www.example.com',
  'http://a:b@c:29/d', 'http::@c:29', 'http://&a:foo(b]c@d:2/', 'http://::@c@d:2', 'http://foo.com:b@d/',
  'http://foo.com/\\@', 'http://a:b:c@h/', 'http://a@b@c/', 'http://%@h/', 'http://\u00FC:\u00FC@h/', 'http:// @h/',
  'sc://a b@h/', 'http://user:pass@/', 'http://%25DOMAIN:foobar@foodomain.com/', 'http://a\u0000b@h/', 'https://user@/x',
  'http://a:b@h:/', 'http://@h:1/', 'sc://a@/', 'sc://a:b@/', 'sc://:@h/', 'sc://te@s:t@/', 'sc://a@b@/',
  // Paths
  'http://example.com/foo/%2e', 'http://example.com/foo/%2e%2', 'http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar',
  'http://example.com////../..', 'http://example.com/foo/bar//../..', 'http://example.com/foo/bar//..',
  'http://example.com/foo', 'http://example.com/%20foo', 'http://example.com/foo%', 'http://example.com/foo%2',
  'http://example.com/foo%2zbar', 'http://example.com/foo%2\u00C2\u00A9zbar', 'http://example.com/foo%41%7a',
  'http://example.com/foo\t\u0091%91', 'http://example.com/foo%00%51', 'http://example.com/(%28:%3A%29)',
  'http://example.com/%3A%3a%3C%3c', 'http://example.com/foo\tbar', 'http://example.com\\\\foo\\\\bar',
  'http://example.com/%7Ffp3>*~_$zz$()*+,-.;=@[\\]^_`{|}~', 'http://example.com/@asdf%40',
  'http://example.com/\u4F60\u597D\u4F60\u597D', 'http://example.com/\u2025/foo', 'http://example.com/\uFEFF/foo',
  'http://example.com/\u202E/foo/\u202D/bar', 'http://example.com/foo/../../..', 'http://example.com/foo/../../../ton',
  'http://example.com/foo/../', 'http://example.com/foo/.', 'http://example.com/foo/./', 'http://example.com/foo/bar/..',
  'http://example.com/foo/bar/../ton/../../a', 'http://example.com/foo/%2e%2E/ton', 'http://example.com/foo/.%2e/ton',
  'http://example.com/foo/%2E./ton', 'http://example.com/a/./b/../c', 'http://example.com/./', 'http://example.com/..',
  'http://www/foo%2Ehtml', 'http://www/foo/%2E/html', 'http://example.com/\u0000\u0001', 'https://x/\u0000y',
  'https://x/ "<>`{}|^\\', 'http://example.com/a b/../c?q=a b#f g', 'http://example.com/\u007Fsomething',
  'http://example.com/?\u00FF', 'sc://x/ "<>`{}|^', 'sc://x/%2e%2E/a', 'sc://x/a/..', 'sc://x/a/.', 'sc:/a/../b',
  // Queries and fragments
  'http://foo/path;a??e#f#g', 'http://foo/abcd?efgh?ijkl', 'http://foo/abcd#foo?bar', 'http://www.google.com/foo?bar=baz#',
  'http://www.google.com/foo?bar=baz# \u00BB', 'data:test# \u00BB', 'http://host/?\'', 'notspecial://host/?\'',
  'http://example.org/test?\u0022', 'http://example.org/test?\u0023', 'http://example.org/test?\u003C',
  'http://example.org/test?\u003E', 'http://example.org/test?\u2323', 'http://example.org/test?%23%23',
  'http://example.org/test?%GH', 'http://example.org/test?a#%EF', 'http://example.org/test?a#%GH',
  'http://example.org/test?a#b\u0000c', 'non-spec://example.org/test?a#b\u0000c', 'non-spec:/test?a#b\u0000c',
  'https://x/?\u0000y', 'https://x/?#\u0000y', 'non-special:\u0000y', 'http://example.org/test?"#<>`',
  'http://a/?x y#x y', 'sc://a/?x y#x y', 'http://a/#`{}', 'http://a/?`{}', 'http://a/?%zz', 'http://a/#\u00E9',
  // Opaque paths
  'urn:ietf:rfc:2648', 'tag:joe@example.org,2001:foo/bar', 'javascript:alert(1)',
  'mailto:someone@example.com', 'data:text/plain,hi there', 'about:blank', 'blob:https://example.com:443/',
  'blob:d3958f5c-0777-0845-9dcf-2cb28783acaf', 'blob:', 'non-special:opaque  ?hi', 'non-special:opaque  #hi',
  'non-special:opaque \t\t  \t#hi', 'non-special:opaque \t\t  #hi', 'non-special:opaque\t\t  \r #hi',
  'sc:a b', 'sc:\u00E9', 'sc:\u0001\u007F', 'sc:%', 'x:\u001F',
  // Hosts of special schemes
  'http://www.google.com', 'http://192.0x00A80001', 'http://GOO\u00A0\u3000goo.com', 'http://GOO\u200B\u2060\uFEFFgoo.com',
  'https://fa\u00DF.ExAmPlE/', 'sc://fa\u00DF.ExAmPlE/', 'http://\uFF27\uFF4F.com', 'http://\uFF05\uFF14\uFF11.com',
  'http://%ef%bc%85%ef%bc%94%ef%bc%91.com', 'http://\uFF05\uFF10\uFF10.com', 'http://%ef%bc%85%ef%bc%90%ef%bc%90.com',
  'http://\u4F60\u597D\u4F60\u597D', 'http://%zz%66%a.com', 'http://%25', 'http://hello%00',
  'http://%30%78%63%30%2e%30%32%35%30.01', 'http://%30%78%63%30%2e%30%32%35%30.01%2e', 'http://192.168.0.257',
  'http://%3g%78%63%30%2e%30%32%35%30%2E.01', 'http://192.168.0.1 hello', 'https://x x:12',
  'http://\uFF10\uFF38\uFF43\uFF10\uFF0E\uFF10\uFF12\uFF15\uFF10\uFF0E\uFF10\uFF11', 'http://./', 'http://../', 'h://.',
  'http://[www.google.com]/', 'http://a<b', 'http://a>b', 'http://a^b', 'http://a|b/', 'http://a\\b/', 'http://a%b/',
  'http://ho%00st/', 'http://ho%09st/', 'http://ho%0Ast/', 'http://ho%0Dst/', 'http://ho%20st/', 'http://ho%23st/',
  'http://ho%2Fst/', 'http://ho%3Ast/', 'http://ho%3Cst/', 'http://ho%3Est/', 'http://ho%3Fst/', 'http://ho%40st/',
  'http://ho%5Bst/', 'http://ho%5Cst/', 'http://ho%5Dst/', 'http://ho%7Cst/', 'http://ho%7Fst/', 'http://ho%5Est/',
  'http://!"$&\'()*+,-.;=_`{}~/', 'http://\u0001\u0002\u0003\u0004\u0005\u0006\u0007\u0008\u000B\u000C\u000E\u000F\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001A\u001B\u001C\u001D\u001E\u001F\u007F!"$%&\'()*+,-.;=_`{}~/',
  'http://ab%7Fcd', 'http://a\u00ADb/', 'http://a%C2%ADb/', 'http://\u00ADb/', 'http://%C2%AD/', 'http://\u00AD/',
  'http://xn--/', 'http://xn--a', 'http://xn--a.xn--nxa', 'http://xn--zca.xn--zca', 'http://xn--zca.\u00DF', 'http://ab--c',
  'http://-x', 'http://x-', 'http://xn--nxa', 'http://XN--NXA', 'https://xn--ls8h.la', 'http://\uD83D\uDCA9.la',
  'http://a.b.c.xn--pokxncvks', 'http://10.0.0.xn--pokxncvks', 'http://a.b.c.XN--pokxncvks', 'http://a.b.c.Xn--pokxncvks',
  'http://10.0.0.XN--pokxncvks', 'http://10.0.0.xN--pokxncvks', 'http://M\u00FCnchen.example/', 'https://B\u00DCCHER.example/',
  'http://\u05D0\u05D1', 'http://\u05D0a', 'http://a\u200Db', 'http://a\u200Cb', 'http://\u200D.com',
  'http://\u0BA8\u0BBF\u0BB2\u0BC8', 'http://a..b/', 'http://.example/', 'http://example.com./', 'http://example.com../',
  'http://a.-b', 'http://a%2Eb', 'http://a\u3002b', 'http://a\uFF0Eb', 'http://a\uFF0Fb', 'http://a\uFF1Fb',
  'http://a\u2100b', 'http://a\uFE6Bb', 'http://%C3%BC', 'http://%C3', 'http://%FF/', 'http://a%EF%BB%BFb.com',
  'http://ex%41mple.com', 'http://\u0130.com', 'http://\u03C2.com', 'http://\u1E9E.com', 'http://\u0000.com',
  // Numbers as hosts (IPv4)
  'http://0x7f.1/', 'http://0x7f000001/', 'http://127.1', 'http://127.0.1', 'http://0177.0.0.1/', 'http://0x7F.0.0.1/',
  'http://0x7f.0.0.0x7g', 'http://0X7F.0.0.0X7G', 'http://4294967295', 'http://4294967296', 'http://0xffffffff',
  'http://0xffffffff1', 'http://256', 'http://256.', 'http://1.2.3.4..', 'http://1.2.3.4.5', 'http://1.2.3.4.5.',
  'http://0..0x300/', 'http://0..0x300./', 'http://256.256.256.256.256', 'http://256.256.256.256.256.', 'http://1.2.3.08',
  'http://1.2.3.08.', 'http://1.2.3.09', 'http://09.2.3.4', 'http://09.2.3.4.', 'http://01.2.3.4.5', 'http://01.2.3.4.5.',
  'http://0x100.2.3.4', 'http://0x100.2.3.4.', 'http://0x1.2.3.4.5', 'http://0x1.2.3.4.5.', 'http://foo.1.2.3.4',
  'http://foo.1.2.3.4.', 'http://foo.2.3.4', 'http://foo.2.3.4.', 'http://foo.09', 'http://foo.09.', 'http://foo.0x4',
  'http://foo.0x4.', 'http://foo.09..', 'http://0999999999999999999/', 'http://foo.0x', 'http://foo.0XFfFfFfFfFfFfFfFfFfAaAaAaAaAaAaAaAaAaAaAaAaAaAaAaAaAaAaAaAa',
  'http://\uD83D\uDCA9.123/', 'http://0x', 'http://0x.0x.0', 'http://0.0.0.0x100', 'http://0.0.0x10000', 'http://0.0x1000000',
  'http://0x10000000000/', 'http://0x1000000000000000000/', 'http://1.0x10000000000', 'http://0xffffffffff.com',
  'http://a.0x10000000000', 'http://00000000000000000000000000000000000000000001/', 'http://0x00000000000000000000000001/',
  'http://1.2.3.4/', 'http://1.2.3/', 'http://1.2/', 'http://1/', 'http://0/', 'http://00/', 'http://08/', 'http://0x8/',
  'http://1.2.3.4%2e', 'http://255.255.255.255', 'http://255.255.255.256', 'http://1.2.3.-4', 'http://+1.2.3.4', 'http://1e1',
  'sc://1.2.3.4/', 'sc://0x7f.1/',
  // IPv6
  'http://[1::2]:3:4', 'http://2001::1', 'http://2001::1]', 'http://2001::1]:80', 'http://[2001::1]', 'http://[::127.0.0.1]',
  'http://[0:0:0:0:0:0:13.1.68.3]', 'http://[2001::1]:80', 'http://[::127.0.0.1.]', 'http://[::1.2.3.]', 'http://[::1.2.3.4x]',
  'http://[::1.2.]', 'http://[::.1.2]', 'http://[::1.]', 'http://[::.1]', 'http://[::%31]', 'http://%5B::1]',
  'http://[0:1:2:3:4:5:6:7:8]', 'https://[0::0::0]', 'https://[0:.0]', 'https://[0:0:]', 'https://[0:1:2:3:4:5:6:7.0.0.0.1]',
  'https://[0:1.00.0.0.0]', 'https://[0:1.290.0.0.0]', 'https://[0:1.23.23]', 'http://[::127.0.0.0.1]', 'http://[0:1:0:1:0:1:0:1]',
  'http://[1:0:1:0:1:0:1:0]', 'http://[::1]', 'http://[::]', 'http://[::0:0]', 'http://[1:0:0:2::3:0]', 'http://[0:0:1:0:0:0:0:1]',
  'http://[1:2:3:4:5:6:7:8]', 'http://[1:2:3:4:5:6:7::]', 'http://[::2:3:4:5:6:7:8]', 'http://[1:2:3:4:5:6::8]',
  'http://[1:0:0:4:0:0:7:8]', 'http://[0:0:0:0:0:0:0:1]', 'http://[FFFF::1]', 'http://[::ffff:127.0.0.1]',
  'http://[::ffff:0177.0.0.1]/', 'http://[::ffff:0x7f.0.0.1]/', 'http://[::ffff:127.0.0.1.]/', 'http://[::ffff:127.1]/',
  'http://[::ffff:256.0.0.1]/', 'http://[::ffff:1.2.3.4.5]/', 'http://[::ffff:01.2.3.4]/', 'http://[::ffff:0.0.0.0]/',
  'http://[1:2:3:4:5:6:1.2.3.4]', 'http://[1:2:3:4:5:6:7:1.2.3.4]', 'http://[12345::]', 'http://[:1]', 'http://[1:]',
  'http://[1::2::3]', 'http://[::1', 'http://[::1]x', 'http://[::1]:', 'http://[::1]]', 'http://[[::1]]', 'http://[ ::1]',
  'http://[::1%25eth0]', 'http://[0000:0000::1]', 'http://[00001::]', 'http://[g::]', 'http://[]', 'http://[:]',
  'non-special://[1:2:0:0:5:0:0:0]/', 'non-special://[1:2:0:0:0:0:0:3]/', 'non-special://[1:2::3]:80/', 'non-special://[:80/',
  'sc://[::1]/', 'sc://[::1', 'sc://a[b/', 'sc://[x]/',
  // Hosts of other schemes (opaque)
  'non-special://%E2%80%A0/', 'non-special://H%4fSt/path', 'sc://\u00F1', 'sc://\u00F1?x', 'sc://\u00F1#x', 'sc://?', 'sc://#',
  'sc://\u001F!"$&\'()*+,-.;=_`{}~/', 'sc://\u0000/', 'sc:// /', 'sc://%/', 'sc://@/', 'sc://@', 'sc://:/', 'sc://:12/', 'sc://:',
  'sc://a\u0000b/', 'sc://a<b', 'sc://a>b', 'sc://a^b', 'sc://a]b/', 'sc://a\\b/', 'sc://a|b/', 'sc://%43|/', 'sc://%43%7C/',
  'asdf://%43|/', 'asdf://%43%7C/', 'sc://\u00F1.test/', 'sc://a%zzb', 'sc://A%2eB', 'sc://host', 'sc://host?q', 'sc://host#f',
  'sc://', 'sc://host:1', 'sc://host/', 'sc://host/?', 'sc://host?', 'sc://host#', 'sc://x/', 'sc:/', 'sc:///', 'sc:////x',
  'tftp://foobar.com/someconfig;mode=netascii', 'telnet://user:pass@foobar.com:23/', 'ut2004://10.10.10.10:7777/Index.ut2',
  'redis://foo:bar@somehost:6379/0?baz=bam&qux=baz', 'rsync://foo@host:911/sup', 'git://github.com/foo/bar.git',
  'irc://myserver.com:6999/channel?passwd', 'dns://fw.example.org:9999/foo.bar.org?type=TXT',
  'ldap://localhost:389/ou=People,o=JNDITutorial', 'git+https://github.com/foo/bar', 'ostrel://localhost/index.html',
  'ostrel://LOCALHOST/', 'ostrel://localhost%00.evil.com/',
  // file:
  'file:c:\\foo\\bar.html', '  File:c|////foo\\bar.html', 'file:', 'file:?q=v', 'file:#frag', 'file:///Y:', 'file:///Y:/',
  'file:///./Y', 'file:///./Y:', '\\\\\\.\\Y:', 'file:///y:', 'file:///./y:', 'file://localhost//a//../..//foo',
  'file://localhost////foo', 'file:////foo', 'file:///one/two', 'file:////one/two', 'file:///.//', 'file:.//p', 'file:/.//p',
  'file://localhost', 'file://localhost/', 'file://localhost/test', 'file:///test', 'file://test', 'file://LOCALHOST/',
  'file://[1::8]/C:/', 'file://example.net/C:/', 'file://1.2.3.4/C:/', 'file:/C|/', 'file://C|/', 'file:///C:/../..',
  'file:?x', 'file:#x', 'file:///', 'file://loC\uD835\uDC00\uD835\uDC0B\uD835\uDC07\uD835\uDC28\uD835\uDC2C\uD835\uDC2D/usr/bin',
  'file:\\\\//', 'file:\\\\\\\\', 'file:\\\\\\\\?fox', 'file:\\\\\\\\#guppy', 'file://spider///', 'file:\\\\localhost//',
  'file:///localhost//cat', 'file://\\/localhost//cat', 'file://localhost//a//../..//', 'file://C:/../..', 'file://host/C:/../..',
  'file:///C:/a/b/../..', 'file://ab/p', 'file://a\u00ADb/p', 'file://a%C2%ADb/p', 'file://\u00ADb/p', 'file://%C2%ADb/p',
  'file://%C2%AD/p', 'file://xn--/p', 'file:/a', 'file:a', 'file:...', 'file:..', 'file:.', 'file:a/b', 'file:///C%3A/',
  'file:///C%7C/', 'file://%43%7C', 'file://%43|', 'file://C%7C', 'file://%43%7C/', 'file:///etc/passwd', 'file://host/x y',
  'file://user@host/', 'file://host:80/', 'file://user:pass@host/x', 'file://:80/', 'file://@/', 'file://a@/x',
  'file://localhost:1/', 'file://[::1]/x', 'file://[::1]:80/', 'FILE://HOST/', 'file:///C:', 'file:///C|', 'file:/C:/../..',
  'file:C|', 'file:C|/x', 'file:/x/../C|/y', 'file://x/C|/', 'file://C:', 'file://c:/x', 'file://0x7f.1/',
  // The addresses the program cares about most
  'ostrel://localhost/index.html#/home', 'http://localhost%C2%AD%00.evil.com/', 'https://idp.example.com%C2%AD%00.evil.com/',
  'https://id.ostrel.example/authorize?client_id=x&redirect_uri=http%3A%2F%2F127.0.0.1%3A53684%2Fcallback',
  'http://127.0.0.1:53684/callback?code=a&state=b', 'http://127.0.0.1:53684/callbackx', 'http://127.0.0.1:053684/callback',
  'http://0x7f.0.0.1:53684/callback', 'http://[::ffff:7f00:1]:53684/callback', 'http://2130706433:53684/callback',
  'https://id.ostrel.example%00.evil.example/', 'https://id.ostrel.example%2F.evil.example/', 'https://id.ostrel.example\\.evil.example/',
  'https://id.ostrel.example@evil.example/', 'https://evil.example#@id.ostrel.example/', 'https://evil.example?@id.ostrel.example/',
  'https://ID.OSTREL.EXAMPLE./', 'https://id.ostrel.example\u3002/', 'https://id\uFF0Eostrel\uFF0Eexample/',
  'https://xn--id-ostrel.example/', 'http://localhost./', 'http://LOCALHOST/', 'http://localhost:8787/', 'http://localhost%2e/',
  'http://127.0.0.1:8787/id/authorize', 'http://127.0.0.1:08787/id/authorize',
];

// Where the reference itself departs from the standard (differential.mjs lists the kinds), the
// standard's answer, worked by hand, stands instead.
const overrides = {
  // Bidi rule (UTS #46 CheckBidi, RFC 5893 rule 1): a label of Arabic digits may not start with one.
  'http://\u0661\u0662.example': { failure: true },
  'ws:example\u05D0//x': { failure: true },
  // An "xn--" label that decodes to plain ASCII, or that is not punycode at all.
  'https://xn--a-.example/': { failure: true },
  'https://xn---ostrel.example/': { failure: true },
  // The path state appends an empty segment after a final "..", even when there was nothing to remove.
  'sc://x/..': { href: 'sc://x/', host: 'x' },
  'sc:/..': { href: 'sc:/', host: '' },
  'http://exple//:@h/.com/foo/bar//..': { href: 'http://exple//:@h/.com/foo/bar/', host: 'exple' },
  'sc:/a/.http:/./b': { href: 'sc:/a/.http:/b', host: '' },
};

const cases = [...inputs, ...Object.keys(overrides)].map((input) => {
  if (overrides[input]) return { input, ...overrides[input] };
  try {
    const url = new URL(input);
    return { input, href: url.href, host: url.hostname };
  } catch {
    return { input, failure: true };
  }
});
const out = fileURLToPath(new URL('absolute_cases.json', import.meta.url));
writeFileSync(out, JSON.stringify(cases, null, 0).replace(/\},\{/g, '},\n{') + '\n');
console.log(`${cases.length} cases, ${cases.filter((c) => c.failure).length} failures, written to ${out}`);
