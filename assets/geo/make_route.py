#!/usr/bin/env python3
"""Writes route.nmea (next to this script): a short walk (RMC + GGA sentences, one fix a second) replayed as the
position source on machines without a location sensor."""
import math
import os


def checksum(body):
    c = 0
    for ch in body:
        c ^= ord(ch)
    return f"{c:02X}"


def dm(value, lat):
    hemi = ("N" if value >= 0 else "S") if lat else ("E" if value >= 0 else "W")
    value = abs(value)
    deg = int(value)
    minutes = (value - deg) * 60
    return (f"{deg:02d}{minutes:07.4f}" if lat else f"{deg:03d}{minutes:07.4f}"), hemi


def main():
    lat0, lon0 = 31.2304, 121.4737
    lines = []
    for i in range(60):
        t = 8 * 3600 + i
        hh, mm, ss = t // 3600, t // 60 % 60, t % 60
        lat = lat0 + 0.00008 * i
        lon = lon0 + 0.00006 * i + 0.0002 * math.sin(i / 5)
        la, ns = dm(lat, True)
        lo, ew = dm(lon, False)
        stamp = f"{hh:02d}{mm:02d}{ss:02d}.00"
        rmc = f"GPRMC,{stamp},A,{la},{ns},{lo},{ew},2.1,45.0,231226,,,A"
        gga = f"GPGGA,{stamp},{la},{ns},{lo},{ew},1,08,0.9,12.0,M,8.0,M,,"
        lines.append(f"${rmc}*{checksum(rmc)}")
        lines.append(f"${gga}*{checksum(gga)}")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "route.nmea")
    with open(out, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
