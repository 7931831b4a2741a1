#include "app/ui/dark_look.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include "app/main_view_state.h"
#include "app/ui/color_label.h"
#include "app/ui/control_group_box.h"
#include "app/ui/dark_colours.h"
#include "app/ui/label_fonts.h"
#include "app/ui/window_commands.h"
#include "ui/pixel_count.h"
#include "ui/ui_test_support.h"

namespace {

constexpr int kBlend = 29;  // text and frame edges are blended

bool Near(QColor a, QColor b) { return NearColour(a, b, kBlend); }
int Count(const QImage& image, QColor colour, QRect area = {}) { return CountPixels(image, colour, area, kBlend); }

ColorLabel* Label(QWidget& parent, const QString& text, const QColor& colour, const QFont& font) {
  auto* label = new ColorLabel(&parent);
  label->SetLabelFont(font);
  label->SetTextColor(colour);
  label->SetBackgroundColor(DarkColours().background);
  label->setText(text);
  parent.layout()->addWidget(label);
  return label;
}

struct DarkWindow {
  DarkWindow() {
    auto* central = new QWidget;
    central->setLayout(new QVBoxLayout);
    window.setCentralWidget(central);
    product = Label(*central, "ZV-A1(EU)", DarkColours().productName, ProductNameFont());
    stage = Label(*central, "(Backup)", FromBgr(kStageLabelColour), LabelFont(10));
    box = new ControlGroupBox("Control", central);
    box->SetCaptionTextColor(DarkColours().labelText).SetBackgroundColor(DarkColours().background);
    box->SetBorderColor(DarkColours().frame).SetStyle(GROUP_BOX_FRAME).SetAlignment(7);
    box->setMinimumSize(200, 60);
    central->layout()->addWidget(box);
    menus = std::make_unique<MainMenus>(*window.menuBar(), [](int32_t) {});
    ApplyDarkLook(window);
    window.resize(400, 300);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, 2000));
  }
  QImage Grab(QWidget* widget) { return widget->grab().toImage(); }

  QApplication& app = UiTestApp();
  QMainWindow window;
  ColorLabel* product = nullptr;
  ColorLabel* stage = nullptr;
  ControlGroupBox* box = nullptr;
  std::unique_ptr<MainMenus> menus;
};

TEST(DarkLook, TheWindowIsDarkAndTheProductNameRedInTheEmbeddedFace) {
  DarkWindow w;
  QImage image = w.Grab(&w.window);
  EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3), QColor(25, 25, 25));
  EXPECT_EQ(QFontInfo(w.product->font()).family(), "DSEG14 Classic");
  EXPECT_GT(Count(w.Grab(w.product), QColor(255, 0, 0)), 30);
  EXPECT_GT(Count(w.Grab(w.stage), QColor(40, 215, 110)), 20);  // "(Backup)"

  QFont fallback = ProductNameFont(":/fonts/missing.ttf");
  EXPECT_NE(QFontInfo(fallback).family(), "DSEG14 Classic");
  EXPECT_EQ(fallback.pointSize(), 16);
  EXPECT_EQ(fallback.weight(), QFont::Normal);
}

TEST(DarkLook, TheGroupBoxCaptionInterruptsItsFrame) {
  DarkWindow w;
  EXPECT_EQ(w.box->Caption(), " Control ");
  w.box->SetCaptionTextColor(QColor(0, 255, 0));  // apart from the frame's grey
  QImage image = w.Grab(w.box);
  QFontMetrics metrics(w.box->font());
  int frameY = 1 + metrics.height() / 2;
  int captionEnd = 1 + 10 + metrics.horizontalAdvance(" Control ");
  EXPECT_TRUE(Near(image.pixelColor(5, frameY), QColor(192, 192, 192)));  // the line left of the caption
  EXPECT_TRUE(Near(image.pixelColor(captionEnd + 10, frameY), QColor(192, 192, 192)));
  int behind = 0;  // frame pixels behind the caption
  for (int x = 14; x < captionEnd - 2; ++x) behind += image.pixelColor(x, frameY) == QColor(192, 192, 192) ? 1 : 0;
  EXPECT_EQ(behind, 0);
  EXPECT_GT(Count(image, QColor(0, 255, 0), QRect(11, 0, captionEnd - 11, metrics.height())), 5);
}

TEST(DarkLook, TheMenuBarShowsHotOpenAndDisabledTitlesInTheirColours) {
  DarkWindow w;
  QMenuBar* bar = w.window.menuBar();
  QRect directory = bar->actionGeometry(w.menus->Menus()[0]->menuAction());
  QRect action = bar->actionGeometry(w.menus->Menus()[1]->menuAction());
  QRect partitions = bar->actionGeometry(w.menus->Menus()[2]->menuAction());

  QImage normal = w.Grab(bar);
  EXPECT_EQ(normal.pixelColor(action.left() + 2, action.top() + 2), QColor(25, 25, 25));
  EXPECT_GT(Count(normal, Qt::white, action), 5);

  QMouseEvent move(QEvent::MouseMove, action.center(), bar->mapToGlobal(action.center()), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &move);
  QImage hot = w.Grab(bar);
  EXPECT_EQ(hot.pixelColor(action.left() + 2, action.top() + 2), QColor(192, 192, 192));
  EXPECT_GT(Count(hot, QColor(255, 0, 0), action), 5);

  QTest::mouseClick(bar, Qt::LeftButton, {}, action.center());
  ASSERT_TRUE(w.menus->Menus()[1]->isVisible());
  QImage open = w.Grab(bar);
  EXPECT_EQ(open.pixelColor(action.left() + 2, action.top() + 2), QColor(255, 0, 0));
  EXPECT_GT(Count(open, Qt::white, action), 5);
  w.menus->Menus()[1]->close();

  w.menus->Menus()[2]->menuAction()->setEnabled(false);
  QImage disabled = w.Grab(bar);
  EXPECT_GT(Count(disabled, QColor(64, 64, 64), partitions), 5);
  EXPECT_EQ(Count(disabled, Qt::white, partitions), 0);
  EXPECT_GT(Count(disabled, Qt::white, directory), 5);
}

}  // namespace
