/*
 * Turns English interface text into the chosen language through a table fixed at compile time.
 * GetLocalizedString hands the text back for language 0 and otherwise asks a hash map built from
 * the table on first need. The current language is a static per-thread value, so callers need no
 * manager object to translate. ChangeLanguage stores the new value and then raises the event that
 * makes shown texts ask again. The component itself translates nothing; its Awake settles which
 * copy stays as the instance.
 */
#include "shell/language_manager.h"

#include <unordered_map>

#include "common/game_seams.h"
#include "platform/core/text.h"
#include "platform/scene/scene_object.h"

namespace {

// Keys are unique lower-case English texts; new rows go at the end.
constexpr Translation kRussianLanguage[] = {
    {"general", "Основное"},
    {"controls", "Управление"},
    {"language", "Язык"},
    {"russian", "Русский"},
    {"sensetivity", "Чувствительность"},
    {"left shoot button", "Левая кнопка стрельбы"},
    {"joystick visible", "Показывать джойстик"},
    {"graphics", "Графика"},
    {"texture quality", "Качество текстур"},
    {"texture depth", "Глубина текстур"},
    {"low", "Низкое"},
    {"medium", "Среднее"},
    {"reduced", "Пониженное"},
    {"high", "Высокоее"},
    {"ultra", "Ультра"},
    {"disabled", "Выключено"},
    {"enabled", "Включено"},
    {"hard", "Жёсткие"},
    {"soft", "Мягкие"},
    {"gore", "Кровь"},
    {"shadow quality", "Качество теней"},
    {"debris quality", "Качество обломков"},
    {"foliage quality", "Качество растительности"},
    {"post-proccesing", "Постобработка"},
    {"anti-aliasing", "Сглаживание"},
    {"color adjustments", "Цветокоррекция"},
    {"bloom", "Свечение"},
    {"debug", "Отладка"},
    {"fps counter", "Счётчик FPS"},
    {"demolition", "Разрушение"},
    {"siege", "Осада"},
    {"settings", "Настройки"},
    {"quit", "Выход"},
    {"sandbox with infinite supply", "Песочница с бесконечными припасами"},
    {"defend supply against enemies", "Защищайте припасы от врагов"},
    // A label written with a Cyrillic first letter; the Latin twin follows below.
    {"\u0441lick to resupply", "Пополнить запас"},
    {"pause menu", "Меню паузы"},
    {"restart", "Начать заново"},
    {"resume", "Продолжить"},
    {"enter vehicle", "Сесть в транспорт"},
    {"body despawn time", "Время исчезновения тел"},
    {"never", "Никогда"},
    {"instant", "Сразу"},
    {"1 minute", "1 минута"},
    {"30 seconds", "30 секунд"},
    {"15 seconds", "15 секунд"},
    {"undo last spawn", "Отменить последний спавн"},
    {"undo", "Отменить"},
    {"spawn menu", "Меню спавна"},
    {"ragdoll", "Рэгдолл"},
    {"back", "Назад"},
    {"map selection", "Выбор карты"},
    {"selected map", "Выбранная карта"},
    {"play", "Играть"},
    {"click to resupply", "Пополнить запасы"},
    {"supply crate", "Ящик с припасами"},
    {"loading", "Загрузка"},
    {"version", "Версия"},
    {"very low", "Очень низкое"},
    {"ultra low", "Ультранизкое"},
    {"draw distance", "Дальность прорисовки"},
    {"owner", "Владелец"},
    {"lobby name", "Название лобби"},
    {"lobby settings", "Настройки лобби"},
    {"map", "Карта"},
    {"players", "Игроки"},
    {"search", "Поиск"},
    {"refresh", "Обновить"},
    {"hide locked", "Скрыть закрытые"},
    {"multiplayer", "Мультиплеер"},
    {"host server", "Создать сервер"},
    {"open", "Открыть"},
    {"edit", "Редактировать"},
    {"map name", "Название карты"},
    {"map description", "Описание карты"},
    {"maps folder location", "Расположение папки с картами"},
    {"name contains invalid symbols!", "Название содержит недопустимые символы!"},
    {"create map", "Создать карту"},
    {"building", "Строительство"},
    {"build your own map", "Постройте свою карту"},
    {"create new map", "Создать новую карту"},
    {"lobby password", "Пароль лобби"},
    {"create lobby", "Создать лобби"},
    {"cancel", "Отмена"},
    {"start server", "Запустить сервер"},
    {"leave lobby", "Покинуть лобби"},
    {"public lobby", "Открытое лобби"},
    {"private lobby", "Закрытое лобби"},
    {"you were kicked by the room owner", "Владелец комнаты выгнал вас"},
    {"server was closed", "Сервер был закрыт"},
    {"please enter your name in the settings tab first", "Пожалуйста, сперва введите свое имя во вкладке 'Настройки'"},
    {"the name is too short!", "Имя слишком короткое!"},
    {"the name is too long!", "Имя слишком длинное!"},
    {"player name", "Имя игрока"},
    {"send", "Отправить"},
    {"enter message", "Введите сообщение"},
    {"cleanup all items", "Убрать все предметы"},
    // The name being deleted follows the blank.
    {"are you sure you want to delete ", "Вы уверены, что хотите удалить "},
    {"in development", "В разработке"},
    {"kick", "Выгнать"},
    {"connect", "Подключиться"},
    {"enter password", "Введите пароль"},
    {"lobby", "Лобби"},
    {"start game", "Начать игру"},
    {"gamemode", "Режим игры"},
    {"has password", "С паролем"},
    {"please update your game", "Пожалуйста, обновите игру"},
    {"server browser", "Список серверов"},
    {"protect the supplies", "Защитите припасы"},
    {"can't start server with only one player", "Нельзя запустить сервер только с одним игроком"},
    {"failed to connect", "Не удалось подключиться"},
    {"failed to join", "Не удалось присоединиться"},
    {"this is early version of multiplayer, servers may restart unexpectedly. let me know if you having issues",
     "Это ранняя версия мультиплеера, серверы могут неожиданно перезапускаться. Сообщите мне, если у вас возникнут "
     "проблемы"},
    {"error: servers unavailable. try again later, or try restarting the game",
     "Ошибка: серверы недоступны. Попробуйте позже или перезапустите игру"},
    // The zero-width spaces let the line break before the word.
    {"make sure you have the latest version of the game installed.",
     "Убедитесь, что у вас установлена \u200B\u200Bпоследняя версия игры."},
    {"allow npc to attack", "Разрешить NPC атаковать"},
    {"allow npc spawn", "Разрешить появление NPC"},
    {"allow npc to walk", "Разрешить NPC ходить"},
    {"pvp", "PvP"},
    {"wave", "Волна"},
    {"allow fire spawn", "Разрешить появление огня"},
    {"human", "Человек"},
    {"operator", "Оперативник"},
    {"auto reload", "Автоперезарядка"},
    {"aim assist", "Помощь в прицеливании"},
    {"shop", "Магазин"},
    {"ammo", "Патроны"},
    {"game ended", "Игра окончена"},
    {"all players died!", "Все игроки погибли!"},
    {"supplies were destroyed!", "Припасы уничтожены!"},
    {"you will respawn at the next wave", "Вы возродитесь со следующей волной"},
    {"a most generic pistol", "Самый обычный пистолет"},
    {"has low damage but shoots very quickly", "Наносит мало урона, но стреляет очень быстро"},
    {"very powerful shotgun for close range", "Очень мощный дробовик для ближнего боя"},
    {"powerful assault rifle with high recoil", "Мощная штурмовая винтовка с сильной отдачей"},
    {"rifle with medium damage but low recoil", "Винтовка со средним уроном, но слабой отдачей"},
    {"heavy rocket launcher", "Тяжёлый ракетомёт"},
    {"medical kit to restore your health", "Аптечка для восстановления здоровья"},
    {"use building hammer for building barricades", "Стройте баррикады строительным молотком"},
    {"make your ads more relevant", "Сделайте рекламу более подходящей для вас"},
    {"get ads that are more relevant and support keeping this game free by allowing tracking.",
     "Разрешите отслеживание, чтобы видеть более подходящую рекламу и помочь игре оставаться бесплатной."},
    {"custom", "Пользовательские"},
    {"wall", "Стена"},
    {"save map", "Сохранить карту"},
    {"resupply", "Пополнить запасы"},
    {"snap", "Привязка"},
    {"rotate with player", "Поворачивать вместе с игроком"},
    {"block thickness", "Толщина блока"},
    {"materials", "Материалы"},
    {"lobby code:", "Код лобби:"},
    {"join by code", "Войти по коду"},
    {"enter code", "Введите код"},
    {"connecting...", "Подключение..."},
    {"creating lobby...", "Создание лобби..."},
    {"view in workshop", "Открыть в Мастерской"},
    {"performance heavy", "Высокая нагрузка"},
    {"extremely performance heavy!", "Очень высокая нагрузка!"},
    {"difficulty", "Сложность"},
    {"time", "Время"},
    {"blocks", "Блоки"},
    {"props", "Объекты"},
    {"vehicles", "Транспорт"},
    {"other", "Другое"},
    {"player spawnpoint", "Точка появления игрока"},
    {"[q]spawn menu  [f]flashlight [g]drop weapon", "[Q]Меню спавна  [F]Фонарик [G]Выбросить оружие"},
    {"[w][a][s][d]tilt  [ctrl]descend  [space]ascend  [lmb]shoot",
     "[W][A][S][D]Наклон  [Ctrl]Снижение  [Пробел]Подъём  [ЛКМ]Стрельба"},
    {"[w][a][s][d]move  [lmb]shoot", "[W][A][S][D]Движение  [ЛКМ]Стрельба"},
    {"[w][a][s][d]move  [space]brake", "[W][A][S][D]Движение  [Пробел]Тормоз"},
    {"[f]flashlight", "[F]Фонарик"},
    {"primary weapon", "Основное оружие"},
    {"secondary weapon", "Дополнительное оружие"},
    {"deathmatch", "Бой насмерть"},
    {"fight against other players", "Сражайтесь с другими игроками"},
    {"respawn", "Возродиться"},
    {"publish", "Опубликовать"},
    {"explosive", "Взрывчатка"},
    {"died", "погиб"},
    {"killed", "убил"},
    {"killed himself", "покончил с собой"},
    {"bots", "Боты"},
    {"number of bots", "Количество ботов"},
    {"bot respawn time", "Время возрождения ботов"},
    {"volume", "Громкость"},
    {"ai navmesh generation", "Генерация навигационной сетки ИИ"},
    {"too close to the vehicle", "Слишком близко к транспорту"},
    {"vehicle limit reached", "Достигнут лимит транспорта"},
    {"too close to the player", "Слишком близко к игроку"},
    {"connecting to host...", "Подключение к хосту..."},
    {"update", "Обновить"},
    {"what's new", "Что нового"},
    {"map change log", "Список изменений карты"},
    {"host is not responding", "Хост не отвечает"},
    {"lobby is full", "Лобби заполнено"},
    {"lobby not found", "Лобби не найдено"},
    {"unable to connect, host is not responding. maybe your game version differs with host",
     "Не удалось подключиться, хост не отвечает. Возможно, ваша версия игры отличается от версии хоста"},
    {"make sure you've accepted the workshop terms of service",
     "Убедитесь, что вы приняли условия использования Мастерской"},
    {"connection might take a long time (or not connect at all) if the room owner or you has poor internet "
     "connection or slow performance",
     "Подключение может занять много времени (или не состояться вовсе), если у вас или у владельца комнаты плохое "
     "интернет-соединение или низкая производительность"},
    {"makes npc avoid obstacles. this setting affects performance",
     "NPC будут обходить препятствия. Эта настройка влияет на производительность"},
};

// Built once from a constant table and never changed, so every peer may share it.
const std::unordered_map<std::string_view, std::string_view>& RussianLookup() {
  // Built on the first lookup in a language other than 0; later calls reuse it. C++ runs the
  // initialisation of a function-local static once even when several threads arrive together, and
  // the others wait for it. Since the map is const afterwards, they can then read it at the same
  // time without a lock.
  static const std::unordered_map<std::string_view, std::string_view> lookup = [] {
    std::unordered_map<std::string_view, std::string_view> m;
    // Both sides of an entry are views, so no text is copied here. They stay valid because the
    // table consists of string literals, which live as long as the program; a row made from a
    // temporary string would leave a dangling view in the map. emplace does not replace an entry:
    // if a key were listed twice, the earlier row would win.
    for (const Translation& t : kRussianLanguage) m.emplace(t.key, t.value);
    return m;
  }();
  return lookup;
}

}  // namespace

// Like Language below, one value per thread: a change on one thread is not seen on another.
// constinit demands a constant initial value, so neither depends on the order of start-up code.
constinit thread_local engine::Ref<LanguageManager> LanguageManager::instance;
// Starts as English and is left alone by Awake, so the choice outlives a manager being replaced.
constinit thread_local int LanguageManager::Language = 0;

// A view of the table itself, valid for the whole run. It keeps the row order, which the hash map
// does not.
std::span<const Translation> LanguageManager::RussianLanguage() {
  return kRussianLanguage;
}

// The whole text must match a key, apart from letter case: "Wave" finds its row, while "Wave 3"
// finds none and comes back unchanged. So a caller translates the fixed part and joins the rest on
// afterwards, as the main menu does with the version number. Blanks count too, such as the one
// that ends the key of the delete question. An empty text has no row and stays empty.
std::string LanguageManager::GetLocalizedString(std::string_view text) {
  if (Language == 0) return std::string(text);
  const auto& lookup = RussianLookup();
  // Lowered for the search alone; without this "Version" would miss the key "version".
  auto it = lookup.find(engine::ToLower(text));
  // On a miss the caller's own text is returned, not the lowered form, so an untranslated label
  // keeps its capitals. The result is a copy that the caller owns.
  return std::string(it == lookup.end() ? text : it->second);
}

// The id is not checked against a range. Going from 0 to 1 stores 1 and raises the event; asking
// for 1 again returns at the first line. That early return also stops a listener that sets the
// same language while handling the event from starting it over.
void LanguageManager::ChangeLanguage(int id) {
  if (id == Language) return;
  // Stored before the event is raised, because labels translate by reading Language; the other way
  // round they would redraw in the old language. With no current runtime just the value changes,
  // and labels pick it up when they next localize.
  Language = id;
  // Labels re-translate and the settings screen rebuilds its rows.
  if (engine::Runtime::Current()) Seams().languageChanged();
}

// The first manager to wake claims the empty handle, and later ones find it taken. A handle whose
// manager is gone tests as empty, so a new one can then take over.
void LanguageManager::Awake() {
  // Scene 0 is built again on every return to the menu; its copy of the
  // manager leaves rather than piling up beside the persistent one.
  if (instance && instance.get() != this) {
    // Removes this component, not the object it sits on. The return matters as much: going on
    // would hand the instance to the copy being destroyed.
    engine::Destroy(this);
    return;
  }
  instance = this;
  engine::DontDestroyOnLoad(&gameObject());
}
