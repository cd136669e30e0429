#!/usr/bin/env python3
"""Reference model of reverb algorithms 2 and 3, written straight from the step lists with
unbounded integers, for the golden digests in tests/engine/Reverb23Test.cpp.
Prints the FNV-1a digest of the output pairs and a few output samples."""
import sys

M24 = 1 << 24


def S(a):
    if a >= 1 << 47:
        return 0x7FFFFF
    if a < -(1 << 47):
        return -0x800000
    return a >> 24


def Sp(a):
    if a >= 1 << 47:
        return 0x7FFFFE
    if a < -(1 << 47):
        return -0x800000
    return a >> 24


def L(x):
    if x < -0x7FFFFF:
        return -0x800000
    if x >= 0x7FFFFF:
        return 0x7FFFFF
    return x


def sx24(v):
    v &= 0xFFFFFF
    return v - M24 if v & 0x800000 else v


def sx16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


class Acc:
    """Sum of doubled products; load() starts from v with the previous step's low bits."""

    def __init__(self, m, v=None):
        self.a = 0 if v is None else (v << 24) + (m.last & 0xFFFFFE)
        self.m = m

    def p(self, c, x):
        self.a += 2 * c * x
        return self

    def done(self):
        self.m.last = self.a
        return S(self.a)


class Mem:
    def __init__(self):
        self.w = [0] * 65536
        self.size = 0xFFFFFF
        self.base = 0xFFFFFF
        self.last = 0

    def idx(self, a):
        a &= 0xFFFFFFFF
        m = self.size + 256
        while True:
            a = (a - m) & 0xFFFFFFFF
            if a < m:
                break
        return (a >> 8) & 0xFFFF

    def t(self, k):
        return self.w[self.idx(self.base + self.size + 256 * k)] << 8

    def rt(self, r):
        return self.w[self.idx(self.base + self.size + 256 + (r & 0xFFFFFF))] << 8

    def wr(self, k, r):
        self.w[self.idx(self.base + self.size + 256 * k)] = sx16(r >> 8)

    def interp(self, k, m):
        o = 256 * (k - 1) + (m & ~0xFF)
        o1 = L(o) & 0xFFFFFF
        o2 = L(o + 256) & 0xFFFFFF
        w1 = self.w[self.idx(self.base + self.size + 256 + o1)] << 8
        w2 = self.w[self.idx(self.base + self.size + 256 + o2)] << 8
        f = m & 0xFF
        return S(2 * ((f << 15) ^ 0x7FFFFF) * w1 + 2 * (f << 15) * w2)

    def step(self):
        self.base = self.size if self.base < 256 else self.base - 256


def osc(s, c, r):
    s = L(s + S(2 * r * c))
    c = L(c - S(2 * r * s))
    return s, c


def output(P, i, u2, u3, wl, wr):
    def side(dry, b2, u, wet):
        x = L(S(2 * P[123] * b2 + 2 * P[125] * u) + L(dry + wet))
        return sx16(S(2 * P[127] * x) >> 8)
    return side(i[0], i[4], u2, wl), side(i[1], i[5], u3, wr)


def D(mem, a, b, c, k, p1, p2, p3, p4, p5):
    t1 = mem.t(p1)
    mem.wr(p2, Acc(mem).p(0x400000, a).p(k[0], b).p(k[1], c).p(k[2], t1).done())
    t2 = mem.t(p3)
    u = Acc(mem).p(0x400000, a).p(k[0], b).p(k[1], c).done()
    v = Acc(mem).p(k[4], t1).p(k[3], u).done()
    mem.wr(p4, Acc(mem).p(k[7], t2).p(k[6], v).done())
    mem.wr(p5, Acc(mem, v).p(k[5], t2).done())


def alg2(P, inputs):
    mem = Mem()
    r = dict(wl=0, wr=0, inL=0, dL=0, lL=0, inR=0, dR=0, lR=0, c1=0, c2=0, s=0x7FFFFD, c=0)
    k = [P[110], P[108], P[8], P[11], P[16], P[17], P[24], P[27]]
    for i in inputs:
        x = [v << 8 for v in i]
        out = output(P, x, x[2], x[3], r['wl'], r['wr'])
        xL = S(2 * P[124] * x[2] + 2 * P[122] * x[4])
        xR = S(2 * P[124] * x[3] + 2 * P[122] * x[5])
        mem.wr(2455, Acc(mem).p(P[7], mem.t(2454)).p(P[6], mem.t(1433)).done())
        a = Acc(mem, mem.t(1433)).p(P[5], mem.t(2454)).done()
        mem.wr(1804, Acc(mem).p(0x780000, mem.t(1803)).p(-0x200000, a).done())
        b = Acc(mem, a).p(0x200000, mem.t(1803)).done()
        mem.wr(1434, Acc(mem).p(0x780000, r['c1']).p(-0x200000, b).done())
        mem.wr(1, Acc(mem, b).p(0x200000, r['c1']).done())
        mem.wr(1219, Acc(mem).p(P[7], mem.t(4199)).p(P[6], mem.t(3091)).done())
        cc = Acc(mem, mem.t(3091)).p(P[5], mem.t(4199)).done()
        mem.wr(3967, Acc(mem).p(0x780000, mem.t(3966)).p(-0x200000, cc).done())
        mem.wr(3092, Acc(mem, cc).p(0x200000, mem.t(3966)).done())
        D(mem, r['inR'], r['dR'], r['lR'], k, 4430, 4342, 4341, 2463, 4200)
        wl = S(2 * (0x380000 * mem.t(1382) - 0x380000 * mem.t(4562) + 0x780000 * mem.t(2564) + 0x100000 * mem.t(2458)))
        wr = S(2 * (0x380000 * mem.t(4441) - 0x380000 * mem.t(1293) + 0x400000 * mem.t(7639) + 0x100000 * mem.t(7018)))
        g = mem.rt(P[41])
        mem.wr(6793, Acc(mem).p(P[7], mem.t(6792)).p(P[6], g).done())
        d = Acc(mem, g).p(P[5], mem.t(6792)).done()
        mem.wr(6175, Acc(mem).p(0x780000, mem.t(6174)).p(-0x200000, d).done())
        e = Acc(mem, d).p(0x200000, mem.t(6174)).done()
        mem.wr(5750, Acc(mem).p(0x780000, r['c2']).p(-0x200000, e).done())
        mem.wr(678, Acc(mem, e).p(0x200000, r['c2']).done())
        mem.wr(4431, Acc(mem).p(P[7], mem.t(5749)).p(P[6], mem.t(8087)).done())
        f = Acc(mem, mem.t(8087)).p(P[5], mem.t(5749)).done()
        mem.wr(5414, Acc(mem).p(0x780000, mem.t(5413)).p(-0x200000, f).done())
        mem.wr(4577, Acc(mem, f).p(0x200000, mem.t(5413)).done())
        D(mem, r['inL'], r['dL'], r['lL'], k, 8190, 8088, 7637, 7638, 7469)
        r['wl'], r['wr'] = wl, wr
        r['inL'] = S(2 * P[3] * r['inL'] + 2 * P[4] * xL)
        r['dL'] = S(2 * P[1] * r['dL'] + 2 * P[2] * mem.t(2462))
        r['lL'] = S(2 * 0x700000 * r['lL'] + 2 * 0x100000 * mem.t(2462))
        r['inR'] = S(2 * P[3] * r['inR'] + 2 * P[4] * xR)
        r['dR'] = S(2 * P[1] * r['dR'] + 2 * P[2] * mem.t(7468))
        r['lR'] = S(2 * 0x700000 * r['lR'] + 2 * 0x100000 * mem.t(7468))
        m = min(S(2 * P[109] * r['s']), 0x7D9CFF)
        r['c1'] = mem.interp(612, m)
        r['c2'] = mem.interp(1153, m)
        r['s'], r['c'] = osc(r['s'], r['c'], P[106])
        mem.step()
        yield out


def alg3(P, inputs):
    mem = Mem()
    r = dict(wl=0, wr=0, inF=0, damp=0, s=0x7FFFFD, c=0)
    for i in inputs:
        x = [v << 8 for v in i]
        out = output(P, x, x[2], x[3], r['wl'], r['wr'])
        M = (Sp(2 * P[124] * x[3] + 2 * P[122] * x[5]) >> 1) + (Sp(2 * P[124] * x[2] + 2 * P[122] * x[4]) >> 1)
        mem.wr(1, S(2 * P[5] * mem.t(3393) + 2 * P[110] * mem.t(2825)))
        mem.wr(3394, S(2 * P[7] * mem.t(3393) + 2 * P[6] * S(2 * P[110] * mem.t(2825))))
        mem.wr(4889, S(2 * 0x3C0000 * mem.t(6358) + 2 * P[110] * mem.t(4888)))
        mem.wr(6359, S(2 * 0x63E000 * mem.t(6358) - 2 * 0x3C0000 * S(2 * P[110] * mem.t(4888))))
        i_ = S(2 * P[3] * r['inF'] + 2 * P[4] * M)
        mem.wr(207, S(2 * (-0x580000 * mem.t(405) + P[3] * r['inF'] + P[4] * M)))
        mem.wr(406, S(2 * (P[8] * mem.t(548) + 0x438000 * mem.t(405) + 0x580000 * i_)))
        h = S(2 * (0x438000 * mem.t(405) + 0x580000 * i_))
        mem.wr(549, S(2 * (P[17] * mem.t(548) + P[11] * h)))
        a = S(2 * (P[110] * mem.t(7158) + P[17] * mem.t(548) + P[11] * h))
        mem.wr(556, S(2 * (P[5] * mem.t(958) + P[1] * r['damp'] + P[2] * a)))
        dn = S(2 * (P[1] * r['damp'] + P[2] * a))
        mem.wr(959, S(2 * (P[7] * mem.t(958) + P[6] * dn)))
        m = min(S(2 * P[109] * r['s']), 0x7F73FF)
        mem.wr(2826, mem.interp(141, m))
        t = mem.t
        r['wl'] = S(2 * (0x300000 * t(905) + 0x300000 * t(51) - 0x300000 * t(5261) + 0x440000 * t(550)
                         + 0x240000 * t(4297) - 0x280000 * t(3780) + 0x2C0000 * t(6502) - 0x2C0000 * t(1861)))
        r['wr'] = S(2 * (0x300000 * mem.rt(P[41]) + 0x300000 * t(1409) + 0x300000 * t(5130) + 0x280000 * t(6699)
                         - 0x2C0000 * t(4073) - 0x2C0000 * t(2010) - 0x2C0000 * t(6002) + 0x440000 * t(555)))
        r['inF'] = i_
        r['damp'] = dn
        r['s'], r['c'] = osc(r['s'], r['c'], P[106])
        mem.step()
        yield out


def block(seed):
    """Coefficients for the digest runs: entry e gets a value in 0x080000..0x67FFFF with a sign
    flip on every third entry, from a small LCG; the levels and P41 set apart."""
    P = [0] * 256
    x = seed
    for e in range(256):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        v = 0x80000 + (x >> 8) % 0x600000
        P[e] = -v if e % 3 == 0 else v
    P[127] = 0x7FFFFF
    P[106] = 0x3000
    P[109] = 0x30000
    P[41] = 256 * 700 + 0x40
    return P


def inputs(seed, n):
    x = seed
    for _ in range(n):
        row = []
        for _ in range(6):
            x = (x * 1103515245 + 12345) & 0x7FFFFFFF
            row.append(sx16(x >> 12) >> 2)
        yield row + [0, 0]


def digest(outs):
    h = 0xCBF29CE484222325
    for l, r in outs:
        for v in (l & 0xFFFF, r & 0xFFFF):
            h ^= v
            h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


if __name__ == '__main__':
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 12000
    for name, fn in (('alg2', alg2), ('alg3', alg3)):
        outs = list(fn(block(11), inputs(5, n)))
        print(name, hex(digest(outs)), outs[100], outs[5000], outs[n - 1])
