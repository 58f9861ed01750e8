#!/usr/bin/env python3
"""Writes the paged search result lists of tests/pages/paging/search: lists of several pages,
laid out line for line as the site renders its list (CR LF line ends), with the link cases a
walk over them must handle. Run it again after changing it; the pages are kept in git.

Each office is syn<K>, whose detail page the test site makes from tests/pages/site/dtl/
_synthetic.html. The site serves page N of a list (the request's page=N, N > 0) from
<prefecture>.<N>.html, and answers 500 to every request whose query holds fault=500.

  神奈川県  65 offices on three pages (30, 30, 5): the next link absolute with &amp; on page 1,
           root-relative on page 2; 前へ on pages 2 and 3
  京都府    5 offices on two pages; the second page lists an office in 東京都府中市
  大阪府    reports 4, lists 2; its next link leads to another host
  兵庫県    reports 6, lists 2 + 2; page 2's next link leads back to page 1
  奈良県    reports 4, lists 2; its next page answers 500 every time
  和歌山県  reports "1,503", lists 3 + 2 on two pages
"""

import os
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "search")

# The query the run sends for a prefecture, as the site writes it back into its links.
QUERY = ("&cond1=2&cond200=1&&&his=sw&type=ShopW&keyword={keyword}"
         "&adcd=00&tod=00&col=FREE_SRCH_02&slogflg=1&mptn=")


def keyword(prefecture):
    return "".join(f"%{b:02X}" for b in prefecture.encode("euc_jp"))


def list_query(prefecture, page=None, extra=""):
    query = QUERY.format(keyword=keyword(prefecture)) + extra
    if page is not None:
        query += f"&page={page}"
    return query


def attr(text):
    return text.replace("&", "&amp;")


def absolute(prefecture, page=None, host="{{BASE}}", extra=""):
    return attr(f"{host}/p/search/search.htm?{list_query(prefecture, page, extra)}")


def root_relative(prefecture, page):
    return attr(f"/p/search/search.htm?{list_query(prefecture, page)}")


HEAD = """<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" lang="ja" xml:lang="ja">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=EUC-JP" />
<title>検索結果一覧 - 郵便局・ATMをさがす - 日本郵便</title>
</head>
<body>
<div id="wrapper">
<div id="contents" class="clearfix">
<form name="form" action="/p/search/search.htm" method="get">
	<input name="type" type="hidden" value="ShopW" />
	<input name="col" type="hidden" value="FREE_SRCH_02" />
	<input type="hidden" name="cond1" value="2" />
	<input type="hidden" name="keyword" class="searchFW" value="{prefecture}" />
	<input type="hidden" name="page" value="0" />
	<input type="hidden" name="his" value="sw" />
	<button type="submit" name="search" style="display:none;"></button>
</form>

<form name="formCond">
<input type="hidden" name="scond200" value="1">
</form>

<table border="0" cellpadding="0" cellspacing="0" width="100%">
	<tr>
		<td align="center">
			<table id="searchShopListTitle">
				<tr>
					<td id="searchShopListTitleNm">
						住所から探す:&nbsp;{prefecture}
					</td>
				</tr>
			</table>
			<ul class="tab03">
				<li class="select" onClick="document.form.cond1.value=2;document.form.search.click();">店舗</li>
				<li onClick="document.form.cond1.value=3;document.form.search.click();">ATM</li>
				<li onClick="document.form.cond1.value=1;document.form.search.click();">すべて</li>
			</ul>
<table class="tab03_box">
	<tr><td>
			<table id="searchShopListData">"""

OFFICE = """				<tr>
					<td class="searchShopListDataNm">
						<a href="{{{{BASE}}}}/p/search/dtl/syn{k}/?&amp;his=sw&amp;type=ShopW&amp;cond1=2">
							<p><img src="/p/search/images/icon_post.gif">&nbsp;合成{k}郵便局</p>
						</a>
						<p class="listNote">
						</p>
					</td>
					<td class="searchShopListDataDt">
						<table class="searchShopListDtTable">
							<tr>
								<td>
									{address}
								</td>
							</tr>
						</table>
					</td>
					<td class="searchShopListDataDt">
						<table class="searchShopListDtTable">
							<tr>
								<td>
									<img src="/p/search/images/icon_yuubin.gif">
									<img src="/p/search/images/icon_yuucho.gif">
									<img src="/p/search/images/icon_atm.gif">
								</td>
							</tr>
						</table>
					</td>
				</tr>"""

TAIL = """			</table>
			<table id="searchShopListPage">
				<tr>
					<td>
{paging}
					</td>
				</tr>
			</table>
		</td>
	</tr>
</table>
</td></tr></table>
</div>
</div>
</body>
</html>"""


def page(prefecture, offices, first, last, count, prev_href=None, next_href=None):
    """One list page: offices is a list of (k, address); first-last of count as the site
    writes it below the list."""
    paging = []
    if prev_href:
        paging.append(f'\t\t\t\t\t\t<a href="{prev_href}">前へ</a>&nbsp;←&nbsp;')
    paging.append(f"\t\t\t\t\t\t{first}-{last}件/{count}件中")
    if next_href:
        paging.append(f'\t\t\t\t\t\t&nbsp;→&nbsp;<a href="{next_href}">次へ</a>')
    parts = [HEAD.replace("{prefecture}", prefecture)]
    parts += [OFFICE.format(k=k, address=address) for k, address in offices]
    parts.append(TAIL.replace("{paging}", "\n".join(paging)))
    return "\r\n".join("\n".join(parts).split("\n")) + "\r\n"


def offices(prefecture, ks, elsewhere=()):
    return [(k, ("東京都府中市府中町１－３０－１" if k in elsewhere
                 else f"{prefecture}合成町{k}丁目{k % 50 + 1}－{k % 9 + 1}")) for k in ks]


def write(name, text):
    with open(os.path.join(OUT, name + ".html"), "w", encoding="utf-8", newline="") as f:
        f.write(text)


def main():
    os.makedirs(OUT, exist_ok=True)
    p = "神奈川県"
    write(p, page(p, offices(p, range(1, 31)), 1, 30, 65, next_href=absolute(p, 1)))
    write(p + ".1", page(p, offices(p, range(31, 61)), 31, 60, 65,
                         prev_href=absolute(p, 0), next_href=root_relative(p, 2)))
    write(p + ".2", page(p, offices(p, range(61, 66)), 61, 65, 65, prev_href=absolute(p, 1)))

    p = "京都府"
    write(p, page(p, offices(p, [101, 102]), 1, 2, 5, next_href=absolute(p, 1)))
    write(p + ".1", page(p, offices(p, [103, 104, 105], elsewhere={104}), 3, 5, 5,
                         prev_href=absolute(p, 0)))

    p = "大阪府"
    write(p, page(p, offices(p, [201, 202]), 1, 2, 4,
                  next_href=absolute(p, 1, host="https://map.japanpost.jp")))

    p = "兵庫県"
    write(p, page(p, offices(p, [301, 302]), 1, 2, 6, next_href=absolute(p, 1)))
    # Back to the first page, written exactly as the run asked for it.
    write(p + ".1", page(p, offices(p, [303, 304]), 3, 4, 6,
                         prev_href=absolute(p), next_href=absolute(p)))

    p = "奈良県"
    write(p, page(p, offices(p, [401, 402]), 1, 2, 4,
                  next_href=absolute(p, 1, extra="&fault=500")))

    p = "和歌山県"
    write(p, page(p, offices(p, [501, 502, 503]), 1, 3, "1,503", next_href=absolute(p, 1)))
    write(p + ".1", page(p, offices(p, [504, 505]), 4, 5, "1,503", prev_href=absolute(p, 0)))


if __name__ == "__main__":
    main()
