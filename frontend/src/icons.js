// The icons the screens name, registered globally: buttons and menus give them by name
// (icon="Plus", :icon="item.icon"), which only a global registration resolves. Registering these
// alone keeps the other few hundred out of the start-up script.
import {
  ArrowDown,
  Avatar,
  Bell,
  DocumentCopy,
  Download,
  FolderOpened,
  HomeFilled,
  InfoFilled,
  Lock,
  MagicStick,
  Money,
  MoreFilled,
  Odometer,
  OfficeBuilding,
  Plus,
  Refresh,
  Search,
  Setting,
  SwitchButton,
  Tickets,
  Timer,
  Tools,
  TrendCharts,
  Upload,
  User,
} from '@element-plus/icons-vue'

export const icons = {
  ArrowDown,
  Avatar,
  Bell,
  DocumentCopy,
  Download,
  FolderOpened,
  HomeFilled,
  InfoFilled,
  Lock,
  MagicStick,
  Money,
  MoreFilled,
  Odometer,
  OfficeBuilding,
  Plus,
  Refresh,
  Search,
  Setting,
  SwitchButton,
  Tickets,
  Timer,
  Tools,
  TrendCharts,
  Upload,
  User,
}

export function registerIcons(app) {
  for (const [name, component] of Object.entries(icons)) app.component(name, component)
}
