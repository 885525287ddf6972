// Clean-up styles. The listener is on window, not on document, so that it
// runs after the toast and behaviour scripts' listeners. Selector escapes are
// doubled because the style sheet must receive them as they stand.
window.addEventListener("DOMContentLoaded", (_event) => {
  const contentCSS = `
    .lang,
    .copyright,
    .download_entry,
    .c-swiper-container,
    .wwads-cn,
    .adsbygoogle,
    #masthead-ad,
    #page #footer-wrapper,
    .drawing-board .toolbar .toolbar-action,
    #Bottom > div.content > div.inner,
    #Rightbar .sep20:nth-of-type(5),
    #Rightbar > div.box:nth-child(4),
    #Rightbar > div:nth-child(6) > div.sidebar_compliance,
    #Main > div.box:nth-child(8) > div,
    #Wrapper > div.sep20,
    #Main > div.box:nth-child(8),
    #app > header > div > div.menu,
    #app > div.layout > div.main-container > div.side-bar > div,
    #app > div.layout > div.main-container > div.side-bar > li.divider,
    #root > div > div.fixed.top-0.left-0.w-64.h-screen.p-10.pb-0.flex.flex-col.justify-between > div > div.space-y-4 > a:nth-child(3),
    #__next > div.PageWithSidebarLayout_centeringDiv___L9br > aside > div > div > a.ChatPageFollowTwitterLink_followLink__Gl2tt,
    #__next > div.PageWithSidebarLayout_centeringDiv___L9br > aside > div > div > a.Button_buttonBase__0QP_m.Button_primary__pIDjn.ChatPageDownloadLinks_downloadButton__amBRh,
    #__next > div.PageWithSidebarLayout_centeringDiv___L9br > aside > div > div > section a[href*="/contact"] {
      display: none !important;
    }

    #app > header .right .avatar.logged-in {
      opacity: 0;
      transition: opacity 0.3s;
    }

    #app > header .right .avatar.logged-in:hover {
      opacity: 1;
    }

    html::-webkit-scrollbar {
      display: none !important;
    }

    #__next .ChatPageSidebar_menuFooter__E1KTY,
    #__next > div.PageWithSidebarLayout_centeringDiv___L9br > div > aside > div > menu > section:nth-child(6) {
      display: none;
    }

    #__next > div.overflow-hidden.w-full.h-full  .min-h-\\[20px\\].items-start.gap-4.whitespace-pre-wrap.break-words {
      word-break: break-all;
    }

    #__next .PageWithSidebarLayout_mainSection__i1yOg {
      width: 100%;
      max-width: 1000px;
    }

    #__next > div.PageWithSidebarLayout_centeringDiv___L9br > aside {
      min-width: 260px;
    }

    #__next > div.overflow-hidden.w-full.h-full.relative.flex.z-0 > div.relative.flex.h-full.max-w-full.flex-1.overflow-hidden > div > main > div.absolute.left-2.top-2.z-10.hidden.md\\:inline-block {
      margin-top: 20px;
      margin-left: 10px;
    }

    .chakra-ui-light #app .chakra-heading,
    .chakra-ui-dark #app .chakra-heading,
    .chakra-ui-light #app .chakra-stack,
    .chakra-ui-dark #app .chakra-stack,
    .app-main .sidebar-mouse-in-out,
    .chakra-modal__content-container .chakra-modal__header > div > div,
    #__next > div.PageWithSidebarLayout_centeringDiv___L9br > section > header {
      padding-top: 10px;
    }

    #__next .overflow-hidden>.hidden.bg-gray-900 span.rounded-md.bg-yellow-200 {
      display: none;
    }

    #__next .absolute .px-3.pt-2.pb-3.text-center {
      visibility: hidden;
      padding-bottom: 4px;
    }

    #__next .h-full.w-full .text-center.text-xs.text-gray-600>span {
      visibility: hidden;
      height: 15px;
    }

    #__next > div.overflow-hidden.w-full.h-full.relative.flex > div.dark.hidden.flex-shrink-0.bg-gray-900.md\\:flex.md\\:w-\\[260px\\].md\\:flex-col > div > div > nav {
      width: 100%;
    }

    .panel.give_me .nav_view {
      top: 164px !important;
    }

    #Wrapper {
      background-color: #F8F8F8 !important;
      background-image: none !important;
    }

    #Top {
      border-bottom: none;
    }

    #global > div.header-container.showSearchBoxOrHeaderFixed > header > div.right > div > div.dropdown-nav {
      display: none;
    }

    #__next > div.AnnouncementWrapper_container__Z51yh > div > aside > div > div > menu > section:nth-child(4) > section,
    #__next > div.AnnouncementWrapper_container__Z51yh > div > aside > div > div > menu > section:nth-child(4) {
      display: none;
    }

    #react-root [data-testid="placementTracking"] article,
    #react-root a[href*="quick_promote_web"],
    #react-root [data-testid="AppTabBar_Explore_Link"],
    #react-root a[href*="/lists"][role="link"][aria-label],
    #react-root a[href*="/i/communitynotes"][role="link"][aria-label],
    #react-root a[role="link"][aria-label="Communities"],
    #react-root a[href*="/i/verified-orgs-signup"][role="link"][aria-label] {
      display: none !important;
    }

    #react-root [data-testid="DMDrawer"] {
      visibility: hidden !important;
    }

    #__next > div.overflow-hidden.w-full.h-full .absolute.bottom-0.left-0.w-full > div.text-center.text-xs {
      visibility: hidden !important;
      height: 0px !important;
    }

    #react-root [data-testid="primaryColumn"] > div > div {
      position: relative !important;
    }

    #react-root [data-testid="sidebarColumn"] {
      visibility: hidden !important;
      width: 0 !important;
      margin: 0 !important;
      padding: 0 !important;
      z-index: 1 !important;
    }

    @media only screen and (min-width: 1000px) {
      #react-root main[role="main"] {
        align-items: center !important;
        overflow-x: clip !important;
      }

      #react-root [data-testid="primaryColumn"] {
        width: 700px !important;
        max-width: 700px !important;
        margin: 0 auto !important;
      }

      #react-root [data-testid="primaryColumn"] > div > div:last-child,
      #react-root [data-testid="primaryColumn"] > div > div:last-child div {
        max-width: unset !important;
      }

      #react-root div[aria-label][role="group"][id^="id__"] {
        margin-right: 81px !important;
      }

      #react-root header[role="banner"] {
        position: fixed !important;
        left: 0 !important;
      }

      #react-root header[role="banner"] > div > div > div {
        justify-content: center !important;
        padding-top: 0;
        overflow-x: hidden;
      }

      #react-root form[role="search"] > div:nth-child(1) > div {
        background-color: transparent !important;
      }

      #react-root h1[role="heading"] {
        padding-top: 4px !important;
      }

      #react-root header[role="banner"] nav[role="navigation"] * div[dir="auto"]:not([aria-label]) > span,
      #react-root [data-testid="SideNav_AccountSwitcher_Button"] > div:not(:first-child) {
        display: inline-block !important;
        opacity: 0 !important;
        transition: 0.5s cubic-bezier(0.2, 0.8, 0.2, 1);
      }

      #react-root header[role="banner"] nav[role="navigation"]:hover * div[dir="auto"]:not([aria-label]) > span,
      #react-root [data-testid="SideNav_AccountSwitcher_Button"]:hover > div:not(:first-child) {
        opacity: 1 !important;
      }

      #react-root header[role="banner"] nav[role="navigation"]:hover > * > div {
        backdrop-filter: blur(12px) !important;
      }

      #react-root header[role="banner"] nav[role="navigation"] > a {
        position: relative;
      }

      #react-root header[role="banner"] nav[role="navigation"] > a::before {
        content: "";
        position: absolute;
        top: 0px;
        right: -40px;
        bottom: 0px;
        left: 0px;
      }

      #react-root [data-testid="SideNav_AccountSwitcher_Button"] {
        bottom: 18px !important;
        left: 1px !important;
      }

      #react-root [data-testid="SideNav_NewTweet_Button"],
      #react-root [aria-label="Twitter Blue"] {
        display: none;
      }
    }

    @media only screen and (min-width: 1265px) {
      #react-root [data-testid="sidebarColumn"] form[role="search"] {
        visibility: visible !important;
        position: fixed !important;
        top: 12px !important;
        right: 16px !important;
      }

      #react-root [data-testid="sidebarColumn"] input[placeholder="Search Twitter"] {
        width: 150px;
      }

      #react-root [data-testid="sidebarColumn"] form[role="search"]:focus-within {
        width: 374px !important;
        backdrop-filter: blur(12px) !important;
      }

      #react-root [data-testid="sidebarColumn"] input[placeholder="Search Twitter"]:focus {
        width: 328px !important;
      }

      #react-root div[style*="left: -12px"] {
        left: unset !important;
      }

      #react-root div[style="left: -8px; width: 306px;"] {
        left: unset !important;
        width: 374px !important;
      }

      #react-root .searchFilters {
        visibility: visible !important;
        position: fixed;
        top: 12px;
        right: 16px;
        width: 240px;
      }

      #react-root .searchFilters > div > div:first-child {
        display: none;
      }
    }

    @media (min-width:1280px) {
      #__next .text-base.xl\\:max-w-3xl,
      #__next form.stretch.xl\\:max-w-3xl {
        max-width: 48rem;
      }
    }

    #__next .prose ol li p {
      margin: 0;
      display: inline;
    }
  `;
  const contentStyleElement = document.createElement("style");
  contentStyleElement.textContent = contentCSS;
  document.head.appendChild(contentStyleElement);

  // The platform, not the user agent: the room at the top is for the
  // window's own traffic-light buttons, which only a Mac draws over the page.
  const isMac = navigator.platform.toUpperCase().indexOf("MAC") >= 0;
  const config = window.wexoConfig;
  if (config && config.hide_title_bar && isMac) {
    const topPaddingCSS = `
      #layout > ytmusic-nav-bar {
        padding-top: 20px;
      }

      .columns .column #header,
      .main > div > div.panel.give_me > div.header {
        padding-top: 30px;
      }

      ytd-masthead>#container.style-scope.ytd-masthead {
        padding-top: 12px;
      }

      #__next header.HeaderBar_header__jn5ju {
        padding-top: 16px;
      }

      .geist-page nav.dashboard_nav__PRmJv,
      #app > div.layout > div.header-container.showSearchBoxOrHeaderFixed > header > a {
        padding-top: 10px;
      }

      .geist-page .submenu button {
        margin-top: 24px;
      }

      .container-with-note #home,
      .container-with-note #switcher {
        top: 30px;
      }

      #__next .overflow-hidden>.overflow-x-hidden .scrollbar-trigger > nav {
        padding-top: 12px;
      }

      #__next > div.relative.z-0.flex.h-full.w-full.overflow-hidden > div.relative.flex.h-full.max-w-full.flex-1.flex-col.overflow-hidden > main > div.flex.h-full.flex-col > div.flex-1.overflow-hidden > div > div.absolute.left-0.right-0 > div > div.flex.items-center.gap-2 > button {
        margin-left: 60px;
        margin-right: -10px;
      }

      #__next > div.relative.z-0.flex.h-full.w-full.overflow-hidden > div.dark.flex-shrink-0.overflow-x-hidden.bg-black > div > div > div > div > nav > div.flex.flex-col.pt-2.empty\\:hidden.dark\\:border-white\\/20 > a,
      #__next > div.relative.z-0.flex.h-full.w-full.overflow-hidden > div.relative.flex.h-full.max-w-full.flex-1.flex-col.overflow-hidden > main > div.group.fixed.bottom-3.right-3.z-10.hidden.gap-1.lg\\:flex > div,
      #__next > div.relative.z-0.flex.h-full.w-full.overflow-hidden > div.flex-shrink-0.overflow-x-hidden.bg-token-sidebar-surface-primary > div > div > div > div > nav > div.flex.flex-col.pt-2.empty\\:hidden.dark\\:border-white\\/20 > a {
        display: none;
      }

      #__next .md\\:px-\\[60px\\].text-token-text-secondary.text-xs.text-center.py-2.px-2.relative {
        visibility: hidden;
      }

      #__next>div>div>.flex.h-screen.w-full.flex-col.items-center {
        padding-top: 20px;
      }

      #__next .sticky.left-0.right-0.top-0.z-20.bg-black {
        padding-top: 0px;
      }

      #header-area > div > .css-gtiexd > div:nth-child(1) > div,
      #header-area .logoIcon .user-info {
        padding-top: 20px;
      }

      #__next > div.AnnouncementWrapper_container__Z51yh > div > aside.SidebarLayout_sidebar__SXeDJ.SidebarLayout_left__k163a > div > div > header {
        padding-left: 84px;
        padding-top: 10px;
      }

      #page .main_header,
      .cb-layout-basic--navbar,
      #app .splitpanes.splitpanes--horizontal.no-splitter header,
      .fui-FluentProvider .fui-Button[data-testid="HomeButton"],
      #__next > div.PageWithSidebarLayout_centeringDiv___L9br > aside .ChatPageSidebar_logo__9PIXq {
        padding-top: 20px;
      }

      #tabs-sidebar--tabpanel-0 > div.tw-flex.tw-items-center.tw-mb-\\[12px\\].tw-mt-\\[14px\\].tw-px-4 {
        padding-top: 15px;
      }

      #tabs-sidebar--tabpanel-1 > div > div.tw-p-\\[16px\\].tw-flex.tw-flex-col.tw-gap-1\\.5 {
        padding-top: 30px;
      }

      #tabs-sidebar--tabpanel-2 > div > h2 {
        padding-top: 20px;
        height: 70px;
      }

      .lark > .dashboard-sidebar,
      .lark > .dashboard-sidebar > .sidebar-user-info,
      .lark > .dashboard-sidebar .index-module_wrapper_F-Wbq {
        padding-top: 15px;
      }

      .lark > .main-wrapper [data-testid="aside"] {
        top: 15px;
      }

      #background.ytd-masthead {
        height: 68px;
      }

      .wrap.h1body-exist.max-container > div.menu-tocs > div.menu-btn {
        top: 28px;
      }

      #wexo-top-dom:active {
        cursor: grabbing;
        cursor: -webkit-grabbing;
      }

      #wexo-top-dom {
        position: fixed;
        background: transparent;
        top: 0;
        width: 100%;
        height: 20px;
        cursor: grab;
        -webkit-app-region: drag;
        user-select: none;
        -webkit-user-select: none;
        z-index: 99999;
      }

      @media (max-width:767px) {
        #__next .overflow-hidden.w-full .max-w-full>.sticky.top-0 {
          padding-top: 20px;
        }

        #__next > div.overflow-hidden.w-full.h-full  main.relative.h-full.w-full.flex-1 > .flex-1.overflow-hidden .h-32.md\\:h-48.flex-shrink-0 {
          height: 0px;
        }
      }
    `;
    const topPaddingStyleElement = document.createElement("style");
    topPaddingStyleElement.textContent = topPaddingCSS;
    document.head.appendChild(topPaddingStyleElement);
  }
});
